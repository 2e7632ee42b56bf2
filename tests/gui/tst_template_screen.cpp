/*
 * Clicks through the template settings screen as a user would and checks what follows: the
 * highlighted cards, the preview state, the text inside the generated PDF and the stored print
 * format. A test first stores whatever defaults it needs, then pushes a new screen and clicks its
 * cards. Previews are drawn asynchronously, so the tests poll for a state such as "ready" or
 * "failed" before they read the bytes. Paper width is the subtle part, because a device-wide and a
 * per-account preference together decide which thermal row counts as selected.
 */
#include "waits.h"

#include "shop_fixture.h"
#include "home_fixture.h"
#include "pdf_text.h"
#include "recording_sync.h"
#include "screen_markers.h"
#include "test_env.h"
#include "wait_for_task.h"
#include "platform/account_scope.h"
#include "platform/app_error.h"
#include "platform/preferences.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "services/storage/database_helper.h"
#include "screens/invoices/template_screen.h"
#include "services/printing/receipt_paper.h"
#include "widgets/chips.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"
#include "widgets/snack_bar.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tst_template_screen {

// The template settings over an empty account with a saved shop profile.
class TestTemplateScreen : public QObject, protected ShopFixture {
    Q_OBJECT

    TemplateScreen *open()
    {
        // Defaults and widths have to be stored before this call if the test is about how the
        // screen starts. The events are run once so that work queued by the push happens before
        // the caller looks for cards.
        auto *s = new TemplateScreen;
        window->navigator()->push(s);
        QCoreApplication::processEvents();
        return s;
    }

    // Keys come back in the order of formats(), not in the order of selection. Expected lists must
    // follow it, so "thermal58" and "thermal80" stand before "thermal".
    static QStringList highlighted(TemplateScreen *s)
    {
        QStringList out;
        for (const TemplateScreen::Format &f : s->formats())
            if (s->card(f.key)->isChecked())
                out << f.key;
        return out;
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts with its own window.
    void init()
    {
        openStore();
        openAccount();
        openWindow();
    }

    void cleanup()
    {
        // The generator is set on the class, not on one screen, so a replacement would reach the
        // next test's screen too. Resetting it here also covers a test that leaves early on a
        // failed check.
        TemplateScreen::setGenerator({});
        closeShop();
        env.reset();
    }

    // The amounts follow from 18% tax on the subtotal: 6494.00 * 0.18 = 1168.92, and 6494.00 +
    // 1168.92 = 7662.92. CGST is half of the tax, 584.46. The date is passed in, so the due date
    // is fixed as well: 15 March gives 22 March.
    void sampleBillHasItsTotals()
    {
        const Invoice inv = TemplateScreen::_dummyInvoice(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
        QCOMPARE(inv.items.size(), 3);
        QCOMPARE(inv.subtotal, 6494.0);
        QCOMPARE(inv.taxAmount, 1168.92);
        QCOMPARE(inv.total, 7662.92);
        QCOMPARE(*inv.cgstAmount, 584.46);
        QCOMPARE(inv.dueDate, inv.date.addDays(7));
    }

    // Walks through all formats on a single screen, so drawings made for earlier cards are still
    // there for later ones. The checks carry the format key, which tells the failing layout apart
    // inside the loop.
    void everyLayoutPreviewsTheSampleBill()
    {
        TemplateScreen *s = open();
        QCOMPARE(s->formats().size(), 33);
        QCOMPARE(s->formats().first().name, QStringLiteral("A4 Default"));
        for (const TemplateScreen::Format &f : s->formats()) {
            QTest::mouseClick(s->card(f.key), Qt::LeftButton);
            QTRY_COMPARE(s->previewState(), QStringLiteral("ready"));
            QCOMPARE(s->barName()->text(), f.name);
            const QString text = PdfText(s->shownBytes()).all();
            // The sample shop and bill, never the user's own profile.
            QVERIFY2(text.contains(QStringLiteral("Acme Corp"), Qt::CaseInsensitive), qPrintable(f.key + QLatin1Char(' ') + text));
            QVERIFY2(text.contains(QStringLiteral("Premium Widget")), qPrintable(f.key));
            // Layouts may print the total with or without a thousands separator, and either form
            // is accepted.
            QVERIFY2(text.contains(QStringLiteral("7,662.92")) || text.contains(QStringLiteral("7662.92")),
                     qPrintable(f.key + QLatin1Char(' ') + text));
            QVERIFY2(!text.contains(QStringLiteral("Sharma Stores")), qPrintable(f.key));
        }
        // "Thermal" and "Thermal 80 mm" at width 80 share one drawing.
        QCOMPARE(s->generatedCount(), 32);
    }

    // A preview that cannot be drawn says so with the reason instead of loading for ever;
    // selecting the template again draws it once it can be drawn.
    void failedPreviewSaysWhy()
    {
        TemplateScreen *s = open();
        // The co_return is never reached, but it makes the lambda a coroutine. The exception is
        // then kept in the task and appears where the screen awaits it, instead of escaping from
        // the call itself.
        TemplateScreen::setGenerator([](QString, Invoice, ShopProfile, QString) -> QCoro::Task<QByteArray> {
            throw AppError(QStringLiteral("Font files are missing"));
            co_return QByteArray();
        });
        // This must come before the click that causes the message. It also acts as a check, since
        // Qt Test fails the test if an announced message never arrives.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error generating template preview: ")));
        QTest::mouseClick(s->card(QStringLiteral("classic")), Qt::LeftButton);
        QTRY_COMPARE(s->previewState(), QStringLiteral("failed"));
        QCOMPARE(s->previewFailure(), QStringLiteral("Font files are missing"));
        // The pointer is used again after the recovery below, so the failure page has to be hidden
        // then, not destroyed.
        auto *page = s->findChild<QWidget *>(QStringLiteral("previewFailed"));
        QVERIFY(page && page->isVisible());
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("previewFailedTitle"))->text(), QStringLiteral("Preview unavailable"));
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("previewFailedReason"))->text(), QStringLiteral("Font files are missing"));
        QVERIFY(s->shownBytes().isEmpty());
        if (const QString shot = ScreenMarkers::shotPath("template_preview_failed.png"); !shot.isEmpty())
            window->grab().save(shot);

        // An empty generator brings the normal drawing back. The same card is clicked again, so a
        // remembered failure for "classic" would keep the state from becoming "ready".
        TemplateScreen::setGenerator({});
        QTest::mouseClick(s->card(QStringLiteral("classic")), Qt::LeftButton);
        QTRY_COMPARE(s->previewState(), QStringLiteral("ready"));
        QVERIFY(s->previewFailure().isEmpty());
        QVERIFY(!page->isVisible());
    }

    // Without a stored default, selectedKey() holds no value at all; the screen does not fall back
    // to the first format.
    void noDefaultSelectsNothing()
    {
        TemplateScreen *s = open();
        QTRY_VERIFY(!s->selectedKey());
        QCOMPARE(s->previewState(), QStringLiteral("none"));
        QVERIFY(!s->bottomBar()->isVisible());
        QVERIFY(highlighted(s).isEmpty());
    }

    // The account's width wins over the device's, and just "58" leads to the 58 mm row: a missing
    // width or an odd one such as "72" ends at 80. Plain "thermal" is highlighted along with the
    // sized row because it is the format actually stored.
    void storedDefaultIsSelected_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("width"); // device-wide; empty: none stored
        QTest::addColumn<QString>("accountWidth"); // empty: none stored
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("highlighted");
        QTest::newRow("thermal 58") << "thermal" << "58" << "" << "thermal58" << strings({"thermal58", "thermal"});
        QTest::newRow("thermal 80") << "thermal" << "" << "" << "thermal80" << strings({"thermal80", "thermal"});
        QTest::newRow("odd width") << "thermal" << "72" << "" << "thermal80" << strings({"thermal80", "thermal"});
        // Receipts print on the account's own width: the row in use is the one shown.
        QTest::newRow("account 58 over device 80")
            << "thermal" << "80" << "58" << "thermal58" << strings({"thermal58", "thermal"});
        QTest::newRow("account 80 over device 58")
            << "thermal" << "58" << "80" << "thermal80" << strings({"thermal80", "thermal"});
        QTest::newRow("ruby") << "ruby" << "" << "" << "ruby" << strings({"ruby"});
    }

    void storedDefaultIsSelected()
    {
        QFETCH(QString, stored);
        QFETCH(QString, width);
        QFETCH(QString, accountWidth);
        QFETCH(QString, selected);
        QFETCH(QStringList, highlighted);
        profile->setDefaultPrintFormat(stored);
        if (!width.isEmpty())
            Preferences::instance().setString(QStringLiteral("thermal_paper_size"), width);
        if (!accountWidth.isEmpty())
            Preferences::instance().setString(AccountScope::key(QStringLiteral("thermal_paper_size")), accountWidth);
        TemplateScreen *s = open();
        QTRY_COMPARE(s->selectedKey().value_or(QString()), selected);
        // The fetched column hides the helper of the same name, so the helper needs this->.
        QCOMPARE(this->highlighted(s), highlighted);
        QTRY_COMPARE(s->previewState(), QStringLiteral("ready"));
    }

    // A click alone stores nothing, so the sized row stays unmarked, unlike a stored 58 mm
    // default, which marks both. The bar and the preview already follow the clicked row. In PDF
    // points 58 mm is about 164 and 80 mm about 227, so the limit of 200 rules out the wider roll
    // as well as A4.
    void tappingA58RowBeforeApplyingHighlightsOnlyThermal()
    {
        TemplateScreen *s = open();
        QTest::mouseClick(s->card(QStringLiteral("thermal58")), Qt::LeftButton);
        QTRY_COMPARE(s->previewState(), QStringLiteral("ready"));
        QCOMPARE(highlighted(s), QStringList{QStringLiteral("thermal")});
        QCOMPARE(s->barName()->text(), QStringLiteral("Thermal 58 mm"));
        // The 58 mm receipt is narrower than the A4 page by far.
        QVERIFY(PdfText(s->shownBytes()).pageSize(0).width() < 200);
    }

    // A sized row is stored in two parts: "thermal58" becomes format "thermal" plus width "58".
    // Plain "thermal" with no width stored writes out the fallback "80".
    void applyingStoresTheDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedFormat");
        QTest::addColumn<QString>("width"); // empty: untouched
        QTest::newRow("template") << "emerald" << "Emerald" << "emerald" << "";
        QTest::newRow("thermal 58") << "thermal58" << "Thermal 58 mm" << "thermal" << "58";
        QTest::newRow("thermal keeps width") << "thermal" << "Thermal" << "thermal" << "80";
    }

    void applyingStoresTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, storedFormat);
        QFETCH(QString, width);
        TemplateScreen *s = open();
        QTest::mouseClick(s->card(key), Qt::LeftButton);
        QTest::mouseClick(s->applyButton(), Qt::LeftButton);
        // Applying finishes later than the click, so the message is awaited before anything stored
        // is read.
        QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Selected %1 as default template").arg(name));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Neutral);
        // A second provider loads the profile anew, which shows that the format was saved and not
        // just changed in the fixture's own provider.
        ProfileProvider fresh;
        fresh.loadProfile();
        QCOMPARE(fresh.defaultPrintFormat().value_or(QString()), storedFormat);
        Preferences &prefs = Preferences::instance();
        if (width.isEmpty()) {
            QVERIFY(!prefs.getString(QStringLiteral("thermal_paper_size")));
        } else {
            // Every receipt of the account follows the width chosen here.
            QCOMPARE(prefs.stringOr(QStringLiteral("thermal_paper_size")), width);
            QCOMPARE(prefs.stringOr(AccountScope::key(QStringLiteral("thermal_paper_size"))), width);
            QCOMPARE(ReceiptPaper::width(), width);
            QCOMPARE(s->thermalPaperSize(), width);
        }
    }

    // The account's width has priority for receipts. If applying wrote the device-wide key alone,
    // the older "80" would still win and this would never become "58".
    void applyingOverAnOlderAccountWidthReachesReceipts()
    {
        Preferences::instance().setString(AccountScope::key(QStringLiteral("thermal_paper_size")), QStringLiteral("80"));
        TemplateScreen *s = open();
        QTest::mouseClick(s->card(QStringLiteral("thermal58")), Qt::LeftButton);
        QTest::mouseClick(s->applyButton(), Qt::LeftButton);
        QTRY_COMPARE(ReceiptPaper::width(), QStringLiteral("58"));
    }

    void viewStyleChipsOnlyMark()
    {
        TemplateScreen *s = open();
        QCOMPARE(s->viewStyle(), QStringLiteral("Carousel"));
        QTest::mouseClick(s->styleChips()->chips().at(1), Qt::LeftButton);
        QCOMPARE(s->viewStyle(), QStringLiteral("Grid"));
    }

    // A stored default makes each new screen draw a preview without a click. The screen is popped
    // before the next size, so both passes start from the same navigator state. Images are written
    // only if TEMPLATE_SHOTS is set, one per width, such as template_1280.png.
    void screenshots()
    {
        profile->setDefaultPrintFormat(QStringLiteral("sunset"));
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            TemplateScreen *s = open();
            QTRY_COMPARE(s->previewState(), QStringLiteral("ready"));
            QCoreApplication::processEvents();
            if (!qEnvironmentVariableIsEmpty("TEMPLATE_SHOTS"))
                window->grab().save(QStringLiteral("/tmp/template_%1.png").arg(size.width()));
            window->navigator()->pop();
        }
    }
};

TAMRIVO_TEST_MAIN(TestTemplateScreen)
} // namespace tst_template_screen
#include "tst_template_screen.moc"
