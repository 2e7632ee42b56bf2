/*
 * Drives the home screen's invoice cards through simulated clicks, long presses and swipes, and
 * checks what the user gets back: dialogs, snack bars, routes, stored rows and opened PDF files.
 * Two data-driven tests need no screen and check the card's text directly; the others build a Home
 * fixture and look up its invoices by number. Edits made straight in the database reach the cards
 * only after the model is refreshed, so those tests store, refresh and then click. Results often
 * arrive through the event loop, which is why many checks wait with the QTRY macros instead of
 * comparing at once.
 */
#include "waits.h"

#include "receipt_width_cases.h"
#include "home_fixture.h"
#include "opened_files.h"
#include "pdf_text.h"
#include "platform/file_opener.h"
#include "platform/preferences.h"
#include "services/printing/printing_helper.h"
#include "platform/app_error.h"
#include "widgets/chips.h"
#include "test_main.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// Lets QTest::addColumn and QFETCH carry an optional amount through QVariant. The macro has to
// stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<double>)

namespace tst_home_cards {

using namespace HomeFixture;

namespace {
// Writes past the screen, so a caller must refresh the home model before the card can show the
// change.
void store(const Invoice &invoice)
{
    DatabaseHelper::instance().updateInvoice(invoice);
}

// Dereferences both lookups without a check, so the number must belong to an invoice that exists
// in the fixture. The result is a copy: changing it alters nothing until it goes through store().
Invoice stored(Home &h, const QString &number)
{
    return *DatabaseHelper::instance().getInvoice(*h.idOf(number));
}

} // namespace

// Because this Q_OBJECT class is defined in a .cpp file, the .moc include at the end is needed to
// compile its meta-object code. Qt Test finds the tests as private slots and pairs a slot with the
// one named after it plus "_data".
class TstHomeCards : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, so a paper size left by one
    // receipt width row cannot reach the next.
    void cleanup() { Preferences::instance().remove(QStringLiteral("thermal_paper_size")); }
    void shortNumbers_data();
    void shortNumbers();
    void cardShowsItsBill_data();
    void cardShowsItsBill();
    void tapsAndLongPresses();
    void swipeAsksThenDeletesWithStock();
    void swipeRefusedWhileSelecting();
    void failedSwipeDeleteKeepsTheCard();
    void profileGateOfEachAction_data();
    void profileGateOfEachAction();
    void actionsOpenThePdfUnderItsName();
    void thermalReceiptWidth_data();
    void thermalReceiptWidth();
    void failedActionsShowSnackBars_data();
    void failedActionsShowSnackBars();
    void reminderImageNeedsOnlyASavedProfile();
};

// The short form is what follows the last dash: "INV-2024-015" gives "015", not "2024-015". A
// number without a dash stays whole, slashes included, and one ending in a dash gives an empty
// string.
void TstHomeCards::shortNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("shown");
    QTest::newRow("dashed") << "INV-2024-015" << "015";
    QTest::newRow("plain") << "015" << "015";
    QTest::newRow("trailing dash") << "A-" << "";
    QTest::newRow("slashes") << "2024/15" << "2024/15";
}

void TstHomeCards::shortNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, shown);
    QCOMPARE(HomeScreen::_shortInv(number), shown);
}

// Only an amount above zero produces due text; unset, zero and negative amounts all leave it
// empty. 123000.5 is expected with Indian digit grouping and two decimals, as 1,23,000.50. A
// missing client name gives "?" as the initial.
void TstHomeCards::cardShowsItsBill_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<std::optional<double>>("due");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("dueText");
    QTest::newRow("due") << "ravi kumar" << std::optional<double>(123000.5) << "R" << "Due: \u20B91,23,000.50";
    QTest::newRow("no name, no due") << "" << std::optional<double>() << "?" << "";
    QTest::newRow("nothing due") << "Asha" << std::optional<double>(0) << "A" << "";
    QTest::newRow("overpaid") << "Asha" << std::optional<double>(-50) << "A" << "";
}

void TstHomeCards::cardShowsItsBill()
{
    QFETCH(QString, client);
    QFETCH(std::optional<double>, due);
    QFETCH(QString, initial);
    QFETCH(QString, dueText);
    // This invoice is never stored; the face is computed from the object alone. The expected date
    // below is a literal, so now() has to give 15 March 2024 whatever day the test runs.
    Invoice inv = bill(QStringLiteral("INV-7"), client, now(), 2500.75);
    inv.id = 7;
    inv.dueAmount = due;
    const HomeCardFace face = HomeCardFace::of(inv);
    QCOMPARE(face.number, QStringLiteral("#7"));
    QCOMPARE(face.initial, initial);
    QCOMPARE(face.client, client);
    QCOMPARE(face.date, QStringLiteral("Bill Date: 15 Mar 2024"));
    QCOMPARE(face.total, QStringLiteral("\u20B92,500.75"));
    QCOMPARE(face.due, dueText);
}

// Runs as one continuous session, where each step depends on the mode the previous one left:
// normal, then one card selected, two, one again, and back to normal.
void TstHomeCards::tapsAndLongPresses()
{
    Home h;
    const qint64 id = *h.idOf(QStringLiteral("021"));
    const int row = h.home->rowOf(id);
    QVERIFY(row >= 0);
    // An empty rectangle means the card does not offer that zone at present, so these checks cover
    // which actions are visible without clicking them.
    for (const char *name : {"Save PDF", "Bluetooth Print", "Print", "Edit", "Share", "WhatsApp", "Reminder IMG"})
        QVERIFY2(!h.home->view()->zoneRect(row, QLatin1String(name)).isEmpty(), name);
    QVERIFY(h.home->view()->zoneRect(row, QStringLiteral("check")).isEmpty());

    // Edit opens the bill's form.
    h.clickZone(id, QStringLiteral("Edit"));
    QCOMPARE(h.top(), QStringLiteral("editInvoice"));
    QCOMPARE(h.window->navigator()->top()->property("number").toString(), QStringLiteral("021"));
    // Returns to the home screen, which the later checks on the top route rely on.
    h.window->navigator()->pop();

    // A long press selects: selection mode shows the boxes and hides "Save PDF".
    const QPoint middle = h.cardRect(id).center();
    // The button stays down while QTRY_COMPARE runs the event loop, giving the long press time to
    // fire. Selection must therefore happen during the hold, before the release is sent.
    QTest::mousePress(h.cardsViewport(), Qt::LeftButton, {}, middle);
    QTRY_COMPARE(h.home->selectedInvoiceIds(), QList<qint64>{id});
    QTest::mouseRelease(h.cardsViewport(), Qt::LeftButton, {}, middle);
    QCOMPARE(h.top(), QStringLiteral("homeScreen")); // the release after a long press does not open
    // The delegate holds its own set of selected ids for drawing, so it is checked separately from
    // the screen's list.
    QVERIFY(h.home->delegate()->selected.contains(id));
    QVERIFY(!h.home->view()->zoneRect(row, QStringLiteral("check")).isEmpty());
    QVERIFY(h.home->view()->zoneRect(row, QStringLiteral("Save PDF")).isEmpty());
    const qint64 other = *h.idOf(QStringLiteral("022"));
    QVERIFY(!h.home->delegate()->selected.contains(other));

    // In selection mode a tap toggles instead of opening; so does the box.
    h.tapCard(other);
    QCOMPARE(h.home->selectedInvoiceIds().size(), 2);
    h.clickZone(other, QStringLiteral("check"));
    QCOMPARE(h.home->selectedInvoiceIds(), QList<qint64>{id});
    // A long press on the only selected card leaves selection mode.
    h.longPressCard(id);
    QVERIFY(!h.home->isSelectionMode());
    QVERIFY(!h.home->view()->zoneRect(row, QStringLiteral("Save PDF")).isEmpty());
    // Receipt printing from a card is not offered.
    h.clickZone(id, QStringLiteral("Bluetooth Print"));
    QCOMPARE(h.top(), QStringLiteral("homeScreen"));
    QVERIFY(!h.dialog());
}

// Uses three swipes on one card: 0.2 of the way does not ask, while 0.7 does, once answered with
// no and once with yes. The refusal comes first because the confirmed delete removes the card.
void TstHomeCards::swipeAsksThenDeletesWithStock()
{
    Home h;
    const qint64 id = *h.idOf(QStringLiteral("INV-2024-001"));
    QVERIFY(h.shows(id));

    // A short drag springs back without asking.
    h.swipe(id, 0.2);
    QVERIFY(!h.dialog());
    QTRY_COMPARE(h.home->swipeOffset(id), 0.0);

    // Cancelled: the card comes back, nothing is deleted.
    h.swipe(id, 0.7);
    QTRY_VERIFY(h.dialog());
    QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Delete Invoice"));
    QCOMPARE(h.dialogMessage(), QStringLiteral("Are you sure you want to delete this invoice?"));
    // A negative offset means the card is still held to the left while the question is open; it
    // returns only after the answer.
    QVERIFY(h.home->swipeOffset(id) < 0);
    h.answerDialog(false);
    QTRY_COMPARE(h.home->swipeOffset(id), 0.0);
    QVERIFY(DatabaseHelper::instance().getInvoice(id));
    QCOMPARE(h.top(), QStringLiteral("homeScreen")); // a drag is no tap

    // Confirmed: the bill goes, its notebooks come back into stock, the card leaves.
    h.swipe(id, 0.7);
    QTRY_VERIFY(h.dialog());
    h.answerDialog(true);
    QTRY_VERIFY(!h.shows(id));
    QVERIFY(!DatabaseHelper::instance().getInvoice(id));
    QCOMPARE(stockOf(kStockItem), 13.0);
    // The deletion is also queued for sync under the remote id, not the local one.
    QVERIFY(h.sync.calls().contains(QStringLiteral("queueDelete:invoices:remote-INV-2024-001")));
    QTRY_COMPARE(h.home->totalChip()->text(), QStringLiteral("Total: 49"));
}

// The swipe goes to 0.8, further than the 0.7 that brings up the question in normal mode, so the
// missing dialog comes from selection mode and not from a short drag. The existing selection of
// one card must survive it.
void TstHomeCards::swipeRefusedWhileSelecting()
{
    Home h;
    const qint64 id = *h.idOf(QStringLiteral("021"));
    h.longPressCard(*h.idOf(QStringLiteral("022")));
    h.swipe(id, 0.8);
    QTRY_COMPARE(h.home->swipeOffset(id), 0.0);
    QVERIFY(!h.dialog());
    QVERIFY(DatabaseHelper::instance().getInvoice(id));
    QCOMPARE(h.home->selectedInvoiceIds().size(), 1);
}

void TstHomeCards::failedSwipeDeleteKeepsTheCard()
{
    Home h;
    const qint64 id = *h.idOf(QStringLiteral("021"));
    QSqlQuery q(DatabaseHelper::instance().database());
    // The trigger aborts any DELETE on invoices inside SQLite, so the failure arises in the real
    // delete path after the user has confirmed.
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER keep_all BEFORE DELETE ON invoices BEGIN SELECT RAISE(ABORT, 'row is locked'); END")));
    // The answer is set before the swipe, so the question is answered as soon as it comes up and
    // the test goes straight to the error.
    Dialogs::setNextAnswer(true);
    h.swipe(id, 0.7);
    QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error deleting invoice: ")));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
    QVERIFY(h.shows(id));
    QTRY_COMPARE(h.home->swipeOffset(id), 0.0);
    QVERIFY(DatabaseHelper::instance().getInvoice(id));
}

void TstHomeCards::profileGateOfEachAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("save") << "Save PDF" << "Please set up your profile before saving invoices.";
    QTest::newRow("print") << "Print" << "Please set up your profile before printing invoices.";
    QTest::newRow("share") << "Share" << "Please set up your profile before sharing invoices.";
    QTest::newRow("whatsapp") << "WhatsApp" << "Please set up your profile before sharing invoices.";
}

// Each action is tried twice: declining leaves the user on the home screen, accepting leads to the
// profile route. In neither case does the action carry on afterwards.
void TstHomeCards::profileGateOfEachAction()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    OpenedFiles opened;
    Home h(Home::Options{.completeProfile = false});
    const qint64 card = *h.idOf(QStringLiteral("021"));

    h.clickZone(card, action);
    QTRY_VERIFY(h.dialog());
    QCOMPARE(Dialogs::lastTitle(), QStringLiteral("Profile Required"));
    QCOMPARE(h.dialogMessage(), message);
    h.answerDialog(false);
    // The first dialog must be gone before the second click, or the next wait could be met by the
    // old one.
    QTRY_VERIFY(!h.dialog());
    QCOMPARE(h.top(), QStringLiteral("homeScreen"));

    h.clickZone(card, action);
    QTRY_VERIFY(h.dialog());
    h.answerDialog(true);
    QTRY_COMPARE(h.top(), QStringLiteral("profile"));
    QVERIFY(opened.paths.isEmpty()); // the action ended at the gate
}

void TstHomeCards::actionsOpenThePdfUnderItsName()
{
    OpenedFiles opened;
    Home h;
    const qint64 card = *h.idOf(QStringLiteral("023")); // Ram & Sons, default layout

    h.clickZone(card, QStringLiteral("Save PDF"));
    // The client's name is made fit for a file name: in "Ram & Sons" the space, the ampersand and
    // the second space each become an underscore, giving "Ram___Sons". Printing uses the invoice
    // number alone.
    QTRY_COMPARE(opened.lastName(), QStringLiteral("Invoice_Ram___Sons_023.pdf"));
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Opening print preview"));
    QVERIFY(PdfText(opened.lastBytes()).all().contains(QStringLiteral("SHARMA STORES")));

    h.clickZone(card, QStringLiteral("Print"));
    QTRY_COMPARE(opened.lastName(), QStringLiteral("Invoice_023.pdf"));

    // WhatsApp on the desktop opens the file under its layout's own name and sends nothing.
    Invoice modern = stored(h, QStringLiteral("023"));
    modern.printFormat = QStringLiteral("modern");
    store(modern);
    h.home->model()->refresh();
    // Waits until the model's row carries the new layout; clicking earlier could still produce the
    // file for the old one.
    QTRY_COMPARE(h.home->model()->at(h.home->rowOf(card)).printFormat, std::optional<QString>(QStringLiteral("modern")));
    h.clickZone(card, QStringLiteral("WhatsApp"));
    QTRY_COMPARE(opened.lastName(), QStringLiteral("Modern_Invoice_Ram___Sons_023.pdf"));
    QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Opening print preview..."));

    // Sharing yields the same file name as the WhatsApp step before it, so the name alone could
    // not show that a new file was opened. The growing count does.
    const int before = int(opened.paths.size());
    h.clickZone(card, QStringLiteral("Share"));
    QTRY_COMPARE(opened.paths.size(), before + 1);
    QCOMPARE(opened.lastName(), QStringLiteral("Modern_Invoice_Ram___Sons_023.pdf"));
}

void TstHomeCards::thermalReceiptWidth_data()
{
    ReceiptWidthCases::addRows();
}

void TstHomeCards::thermalReceiptWidth()
{
    OpenedFiles opened;
    Home h;
    // Must come before the click, since the width has to be in force when the receipt is drawn.
    // The returned value is the page width to expect.
    const double width = ReceiptWidthCases::apply();
    Invoice receipt = stored(h, QStringLiteral("021"));
    receipt.printFormat = QStringLiteral("thermal");
    store(receipt);
    h.home->model()->refresh();
    h.clickZone(*receipt.id, QStringLiteral("Print"));
    QTRY_COMPARE(opened.paths.size(), 1);
    const PdfText pdf(opened.lastBytes());
    QVERIFY(pdf.ok());
    // Compares with a tolerance of less than one unit, since the page size read back from a PDF
    // may be rounded.
    QVERIFY(qAbs(pdf.pageSize(0).width() - width) < 1.0);
}

void TstHomeCards::failedActionsShowSnackBars_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("what");
    QTest::newRow("save") << "Save PDF" << "Error saving PDF: ";
    QTest::newRow("print") << "Print" << "Error printing invoice: ";
    QTest::newRow("share") << "Share" << "Error sharing invoice: ";
    QTest::newRow("whatsapp") << "WhatsApp" << "Error sharing to WhatsApp: ";
}

void TstHomeCards::failedActionsShowSnackBars()
{
    QFETCH(QString, action);
    QFETCH(QString, what);
    // Neither the PDF application nor the print dialog takes the file.
    OpenedFiles opened;
    opened.answer = false;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // exception travels in the task and surfaces where it is awaited. All four rows expect "no
    // printer" in the message, which shows that each action falls back to this dialog once the
    // file is refused.
    PrintingHelper::setPrintDialog([](QByteArray, QString) -> QCoro::Task<void> {
        throw AppError(QStringLiteral("no printer"));
        co_return;
    });
    Home h;
    h.clickZone(*h.idOf(QStringLiteral("021")), action);
    QTRY_VERIFY(SnackBar::lastMessage().startsWith(what));
    QVERIFY(SnackBar::lastMessage().contains(QStringLiteral("no printer")));
    QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
}

void TstHomeCards::reminderImageNeedsOnlyASavedProfile()
{
    OpenedFiles opened;
    QTemporaryDir tmp;
    QList<QString> drawnFor;
    ShopProfile incomplete;
    incomplete.name = QStringLiteral("Sharma Stores"); // no address, phone or owner
    // The replaced route writes to drawnFor and tmp by reference, so both are declared before the
    // Home and outlive it. It stands in for the real drawing, records the invoice and profile it
    // was given, and returns the path of a small image.
    Home h(Home::Options{.completeProfile = false, .routes = [&](HomeScreen::Routes &r) {
        r.reminderImage = [&](const Invoice &inv, const ShopProfile &p) -> QCoro::Task<QString> {
            drawnFor << inv.invoiceNumber + QLatin1Char('/') + p.name;
            const QString path = QDir(tmp.path()).filePath(QStringLiteral("payment_reminder_test.png"));
            QImage(10, 10, QImage::Format_RGB32).save(path);
            co_return path;
        };
    }});
    const qint64 card = *h.idOf(QStringLiteral("021"));
    QVERIFY(!h.home->delegate()->disabledActions.contains(QStringLiteral("Reminder IMG")));
    // No profile at all: the error snack bar.
    h.clickZone(card, QStringLiteral("Reminder IMG"));
    QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Error sharing reminder image: No shop profile saved"));

    // An incomplete one is enough: no "Profile Required" question.
    h.profile.saveProfile(incomplete);
    h.clickZone(card, QStringLiteral("Reminder IMG"));
    QTRY_COMPARE(SnackBar::lastMessage(), QStringLiteral("Opening image..."));
    // Exactly one entry also proves that the first click, made without a profile, failed before
    // any image was drawn.
    QCOMPARE(drawnFor, QList<QString>{QStringLiteral("021/Sharma Stores")});
    QCOMPARE(opened.lastName(), QStringLiteral("payment_reminder_test.png"));
    QVERIFY(!h.dialog());
}

TAMRIVO_TEST_MAIN(TstHomeCards)
} // namespace tst_home_cards
#include "tst_home_cards.moc"
