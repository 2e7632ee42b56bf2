#include "waits.h"

#include "card_clicks.h"

#include "khata_fixture.h"
#include "opened_files.h"
#include "pdf_text.h"
#include "platform/app_paths.h"
#include "platform/share.h"
#include "recording_launcher.h"
#include "screens/khata/customer_khata_detail_screen.h"
#include "screens/khata/ledger_entry_sheet.h"
#include "services/documents/reminder_image_service.h"
#include "services/printing/printing_helper.h"
#include "services/sync/sync_service.h"
#include "widgets/snack_bar.h"
#include "wait_for_task.h"
#include "test_main.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace tst_khata_ledger {

using namespace KhataFixture;
using Screen = CustomerKhataDetailScreen;

namespace {
const QString kDebit = QStringLiteral("debit");
const QString kCredit = QStringLiteral("credit");

QList<double> amounts(const Screen *s)
{
    QList<double> out;
    for (const TransactionEntry &e : s->model()->records())
        out << e.amount;
    return out;
}
} // namespace

class TstKhataLedger : public QObject {
    Q_OBJECT
    std::unique_ptr<Window> w;
    Customer asha;
    QPointer<Screen> screen;
    // Opens a row's menu with its button and chooses the entry of that value.
    void chooseFromRow(int row, const QString &value)
    {
        CardClicks::tapZone(screen->listView(), row, QStringLiteral("more"));
        QTRY_VERIFY(screen->rowMenu());
        CardClicks::choose(screen->rowMenu(), value);
    }
    qint64 editedId = 0;

    // Asha owes 1,100: given 1,500 + 200, got 500 + 100 (February).
    void seed()
    {
        asha = customer(QStringLiteral("cust-1"), QStringLiteral("Asha Traders"), QStringLiteral("98765 43210"));
        store(asha);
        store(entry(asha, QDateTime(QDate(2025, 2, 20), QTime(9, 0)), 100, kCredit));
        TransactionEntry rice = entry(asha, QDateTime(QDate(2025, 3, 1), QTime(10, 15, 42)), 1500, kDebit,
                                      QStringLiteral("Rice bags"));
        rice.invoiceId = 9;
        rice.remoteId = QStringLiteral("r-rice");
        editedId = store(rice);
        store(entry(asha, QDateTime(QDate(2025, 3, 10), QTime(12, 0)), 500, kCredit));
        store(entry(asha, QDateTime(QDate(2025, 3, 15), QTime(8, 0)), 200, kDebit, QStringLiteral("Tea")));
        const Customer other = customer(QStringLiteral("cust-2"), QStringLiteral("Bimal"), QStringLiteral("9000000000"));
        store(other);
        store(entry(other, QDateTime(QDate(2025, 3, 5), QTime(9, 0)), 999, kDebit));
    }

    void open(bool completeShop = true, std::optional<Customer> who = std::nullopt)
    {
        w = std::make_unique<Window>(completeShop);
        seed();
        screen = new Screen(who.value_or(asha));
        w->show(screen);
        w->sync.clear();
    }

    QComboBox *optionCombo(const char *name)
    {
        if (!w->overlay())
            click(screen->button(QStringLiteral("Filter & Sort Options")));
        Overlay *o = w->overlay();
        return o ? o->findChild<QComboBox *>(QLatin1String(name)) : nullptr;
    }
    void choose(const char *combo, int index)
    {
        QComboBox *c = optionCombo(combo);
        QVERIFY(c);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    LedgerEntrySheet *sheet() const { return w->overlayContent<LedgerEntrySheet>(); }
    QString text(const char *name) const { return screen->label(QLatin1String(name))->text(); }

private slots:
    void cleanup()
    {
        UrlLauncher::setInstance(nullptr);
        Share::setInstance(nullptr);
        PrintingHelper::setFolders({});
        w.reset();
    }

    void opensOldestFirstWithTheBalance()
    {
        open();
        QCOMPARE(amounts(screen), (QList<double>{100, 1500, 500, 200}));
        QCOMPARE(text("count"), QStringLiteral("Transactions (4)"));
        QCOMPARE(text("balance"), QStringLiteral("₹1,100.00"));
        QCOMPARE(text("balanceText"), QStringLiteral("You will get"));
        QCOMPARE(text("given"), QStringLiteral("₹1,700.00"));
        QCOMPARE(text("got"), QStringLiteral("₹600.00"));
        QCOMPARE(text("name"), QStringLiteral("Asha Traders"));
        QCOMPARE(text("phone"), QStringLiteral("+91 98765 43210"));
        const QStringList rice = Screen::rowTexts(screen->model()->at(1));
        QCOMPARE(rice.mid(0, 3), (QStringList{QStringLiteral("Payment Given"), QStringLiteral("01 Mar 2025, 10:15 AM"),
                                             QStringLiteral("Rice bags")}));
        QCOMPARE(Screen::rowTexts(screen->model()->at(0)).at(0), QStringLiteral("Payment Received"));
        w->grab("khata_ledger.png");
    }

    void periodTypeAndSortOptions()
    {
        open();
        click(screen->button(QStringLiteral("Filter & Sort Options")));
        QTRY_VERIFY(w->overlay());
        QCOMPARE(w->dialogTitle(), QStringLiteral("Filter & Sort Options"));
        QCOMPARE(optionCombo("periodCombo")->itemText(5), QStringLiteral("Custom Range"));
        w->grab("khata_ledger_options.png");

        choose("periodCombo", int(Khata::Period::month));
        QCOMPARE(amounts(screen), (QList<double>{1500, 500, 200}));
        // The type only narrows the period loaded; the period's sums follow it.
        QSignalSpy loads(screen.data(), &Screen::loaded);
        choose("typeCombo", 2);
        QCOMPARE(amounts(screen), (QList<double>{500}));
        QCOMPARE(text("periodFigures"), QStringLiteral("This Month: received ₹500.00"));
        QCOMPARE(text("count"), QStringLiteral("Transactions (1)"));
        QCOMPARE(loads.size(), 0);
        QCOMPARE(screen->period(), Khata::Period::month);
        choose("typeCombo", 1);
        choose("sortCombo", int(Screen::DetailSort::amountAsc));
        QCOMPARE(amounts(screen), (QList<double>{200, 1500}));
        QCOMPARE(text("periodFigures"), QStringLiteral("This Month: given ₹1,700.00"));
        click(w->overlay()->findChild<QPushButton *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!w->overlay());
        w->grab("khata_ledger_month_given.png");
        click(screen->button(QStringLiteral("Filter & Sort Options")));
        QTRY_VERIFY(w->overlay());

        // A cancelled range leaves everything as it was.
        Dialogs::setNextAnswer(QVariant());
        choose("periodCombo", int(Khata::Period::custom));
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCOMPARE(screen->period(), Khata::Period::month);
        QTRY_COMPARE(optionCombo("periodCombo")->currentIndex(), int(Khata::Period::month));

        Dialogs::setNextAnswer(QVariantList{QDate(2025, 3, 1), QDate(2025, 3, 10)});
        choose("typeCombo", 0);
        choose("periodCombo", int(Khata::Period::custom));
        QTRY_COMPARE(screen->period(), Khata::Period::custom);
        // The last day counts up to 23:59:59 (still sorted by amount, lowest first).
        QCOMPARE(amounts(screen), (QList<double>{500, 1500}));
        QTRY_COMPARE(optionCombo("periodCombo")->itemText(5), QStringLiteral("Mar 1, 2025 - Mar 10, 2025"));
        // Another period keeps the picked dates in the custom item.
        choose("periodCombo", int(Khata::Period::all));
        QCOMPARE(screen->model()->rowCount(), 4);
        QCOMPARE(Screen::periodLabels(screen->customRange()).at(5), QStringLiteral("Mar 1, 2025 - Mar 10, 2025"));
        click(w->overlay()->findChild<QPushButton *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!w->overlay());
    }

    void addsAnEntryThroughTheSheet()
    {
        open();
        click(screen->button(QStringLiteral("New Entry")));
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->findChild<QLabel *>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("New Transaction"));
        QCOMPARE(sheet()->saveButton()->text(), QStringLiteral("Save Transaction"));
        QCOMPARE(sheet()->type(), kDebit);
        QCOMPARE(sheet()->dateChip()->text().trimmed(), QStringLiteral("15 Mar 2025"));
        QCOMPARE(sheet()->timeChip()->text().trimmed(), QStringLiteral("10:00 AM"));
        // Refused amounts keep the sheet open, store nothing and say why.
        const QString digits = QStringLiteral("Enter the amount in digits, as 1,000 or 250.50");
        for (const auto &[bad, why] : {std::pair{"", QStringLiteral("Enter an amount")}, std::pair{"abc", digits},
                                       std::pair{"1,500,000", QStringLiteral("Put commas as in 1,00,000, or leave them out")},
                                       std::pair{"0", QStringLiteral("Enter an amount above 0")}, std::pair{"-20", digits},
                                       std::pair{"0.005", QStringLiteral("At most two decimals")},
                                       std::pair{"99999999999999999999", QStringLiteral("At most 99,99,99,99,999.99")},
                                       std::pair{"1e5", digits}}) {
            sheet()->amountEdit()->setText(QLatin1String(bad));
            click(sheet()->saveButton());
            QVERIFY(sheet());
            QCOMPARE(sheet()->amountError()->text(), why);
            QVERIFY(sheet()->amountError()->isVisible());
        }
        sheet()->amountEdit()->setText(QStringLiteral(" 250.5 "));
        click(sheet()->typeCard(kCredit));
        QCOMPARE(sheet()->type(), kCredit);
        sheet()->noteEdit()->setText(QStringLiteral("  paid cash  "));
        w->grab("khata_entry_sheet.png");
        click(sheet()->saveButton());
        QTRY_VERIFY(w->overlay() && w->overlay()->findChild<QWidget *>(QStringLiteral("transactionSavedPopup")));
        // The list reloads only once the popup has closed itself.
        QCOMPARE(screen->model()->rowCount(), 4);
        QTRY_VERIFY(!w->overlay());
        QTRY_COMPARE(screen->model()->rowCount(), 5);
        const QList<TransactionEntry> stored = DatabaseHelper::instance().getTransactions(asha.id);
        const auto it = std::find_if(stored.begin(), stored.end(), [](const TransactionEntry &e) { return e.amount == 250.5; });
        QVERIFY(it != stored.end());
        QCOMPARE(it->type, kCredit);
        QCOMPARE(it->note, std::optional<QString>(QStringLiteral("paid cash")));
        QCOMPARE(it->customerName, QStringLiteral("Asha Traders"));
        QCOMPARE(it->date, now());
        QCOMPARE(it->syncState, QStringLiteral("new"));
        QVERIFY(it->remoteId && !it->remoteId->isEmpty());
        QVERIFY(!it->invoiceId);
        QVERIFY(w->sync.calls().contains(QStringLiteral("markDirty:transactions")));
        QCOMPARE(text("balance"), QStringLiteral("₹849.50"));
    }

    // Amounts written with Indian grouping are saved as their value.
    void groupedAmountsAreSaved_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("balance"); // 1,100 owed before, plus what was given
        QTest::newRow("thousand") << QStringLiteral("1,000") << 1000.0 << QStringLiteral("₹2,100.00");
        QTest::newRow("lakh") << QStringLiteral("1,00,000") << 100000.0 << QStringLiteral("₹1,01,100.00");
        QTest::newRow("with paise") << QStringLiteral("12,345.50") << 12345.5 << QStringLiteral("₹13,445.50");
    }

    void groupedAmountsAreSaved()
    {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(QString, balance);
        open();
        click(screen->button(QStringLiteral("New Entry")));
        QTRY_VERIFY(sheet());
        QTest::keyClicks(sheet()->amountEdit(), typed);
        QCOMPARE(sheet()->amountEdit()->text(), typed);
        click(sheet()->saveButton());
        QTRY_VERIFY(!w->overlay());
        QTRY_COMPARE(screen->model()->rowCount(), 5);
        QCOMPARE(screen->model()->records().last().amount, stored);
        QCOMPARE(text("balance"), balance);
    }

    void editKeepsIdsLinkAndSeconds()
    {
        open();
        chooseFromRow(1, QStringLiteral("edit"));
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->findChild<QLabel *>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("Edit Transaction"));
        QCOMPARE(sheet()->saveButton()->text(), QStringLiteral("Update Transaction"));
        QCOMPARE(sheet()->amountEdit()->text(), QStringLiteral("1500.0"));
        QCOMPARE(sheet()->noteEdit()->text(), QStringLiteral("Rice bags"));
        sheet()->amountEdit()->setText(QStringLiteral("1600"));
        sheet()->noteEdit()->setText(QString());
        click(sheet()->saveButton());
        QTRY_VERIFY(!w->overlay());
        QTRY_COMPARE(amounts(screen), (QList<double>{100, 1600, 500, 200}));
        const TransactionEntry stored = *DatabaseHelper::instance().getTransaction(editedId);
        QCOMPARE(stored.amount, 1600.0);
        QCOMPARE(stored.remoteId, std::optional<QString>(QStringLiteral("r-rice")));
        QCOMPARE(stored.invoiceId, std::optional<qint64>(9));
        QCOMPARE(stored.date, QDateTime(QDate(2025, 3, 1), QTime(10, 15, 42)));
        QVERIFY(!stored.note);
        QCOMPARE(stored.syncState, QStringLiteral("updated"));

        // Picking a date keeps the time but drops the seconds; picking a time keeps the date.
        chooseFromRow(1, QStringLiteral("edit"));
        QTRY_VERIFY(sheet());
        Dialogs::setNextAnswer(QDate(2025, 3, 12));
        click(sheet()->dateChip());
        QTRY_COMPARE(sheet()->dateTime(), QDateTime(QDate(2025, 3, 12), QTime(10, 15)));
        Dialogs::setNextAnswer(QTime(18, 45));
        click(sheet()->timeChip());
        QTRY_COMPARE(sheet()->dateTime(), QDateTime(QDate(2025, 3, 12), QTime(18, 45)));
        // The close button drops the sheet and stores nothing.
        click(sheet()->closeButton());
        QTRY_VERIFY(!w->overlay());
        QCOMPARE(DatabaseHelper::instance().getTransaction(editedId)->date, QDateTime(QDate(2025, 3, 1), QTime(10, 15, 42)));
    }

    void deleteAsksFirst()
    {
        open();
        chooseFromRow(1, QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Transaction"));
        w->answerDialog(false);
        QTRY_VERIFY(!w->overlay());
        QCOMPARE(screen->model()->rowCount(), 4);
        QVERIFY(DatabaseHelper::instance().getTransaction(editedId));

        chooseFromRow(1, QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Transaction"));
        w->answerDialog(true);
        QTRY_COMPARE(amounts(screen), (QList<double>{100, 500, 200}));
        QVERIFY(!DatabaseHelper::instance().getTransaction(editedId));
        QCOMPARE(text("balance"), QStringLiteral("₹400.00"));
    }

    // On a read-only database a new entry, an edit and a delete each say what failed and no
    // "Transaction Saved" follows; "Retry" stores the kept entry once writing works again.
    void refusedWritesAreSaidAndRetried()
    {
        open();
        auto popup = [this] {
            return w->overlay() && w->overlay()->findChild<QWidget *>(QStringLiteral("transactionSavedPopup"));
        };
        readOnlyDatabase(true);
        click(screen->button(QStringLiteral("New Entry")));
        QTRY_VERIFY(sheet());
        sheet()->amountEdit()->setText(QStringLiteral("75"));
        click(sheet()->saveButton());
        // Said in plain words, not as the database's own text.
        QTRY_COMPARE(w->snack(), QStringLiteral("Error saving transaction: Could not save: the account folder is read-only"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::visibleAction(w->window.get()), QStringLiteral("Retry"));
        QVERIFY(!popup());
        QCOMPARE(DatabaseHelper::instance().getTransactions(asha.id).size(), 4);
        QCOMPARE(screen->model()->rowCount(), 4);
        w->grab("khata_entry_refused.png");

        readOnlyDatabase(false);
        QVERIFY(SnackBar::triggerAction(w->window.get()));
        QTRY_VERIFY(popup());
        QTRY_COMPARE(screen->model()->rowCount(), 5);
        QCOMPARE(DatabaseHelper::instance().getTransactions(asha.id).size(), 5);
        QTRY_VERIFY(!w->overlay());

        readOnlyDatabase(true);
        chooseFromRow(1, QStringLiteral("edit"));
        QTRY_VERIFY(sheet());
        sheet()->amountEdit()->setText(QStringLiteral("1600"));
        click(sheet()->saveButton());
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving transaction: ")));
        QVERIFY(!popup());
        QCOMPARE(DatabaseHelper::instance().getTransaction(editedId)->amount, 1500.0);

        SnackBar::dismiss(w->window.get());
        chooseFromRow(1, QStringLiteral("delete"));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Delete Transaction"));
        w->answerDialog(true);
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error deleting transaction: ")));
        QVERIFY(DatabaseHelper::instance().getTransaction(editedId));
        QCOMPARE(screen->model()->rowCount(), 5);
        readOnlyDatabase(false);
    }

    void incompleteProfileAsksBeforeTheSheet()
    {
        open(false);
        click(screen->button(QStringLiteral("New Entry")));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Profile Required"));
        QVERIFY(!sheet());
        w->answerDialog(false);
        QTRY_VERIFY(!w->overlay());
        QCOMPARE(w->top(), QStringLiteral("customerKhataDetailScreen"));

        click(screen->button(QStringLiteral("New Entry")));
        QTRY_COMPARE(w->dialogTitle(), QStringLiteral("Profile Required"));
        w->answerDialog(true);
        QTRY_COMPARE(w->top(), QStringLiteral("profile"));
        QVERIFY(!sheet());
        QCOMPARE(DatabaseHelper::instance().getTransactions(asha.id).size(), 4);
    }

private:
    // Meena's ledger runs over more rows than are read at once: 500 given on 1 Feb, then from
    // 08:00 on 1 March an entry every hour, 60 in all, 100 given on the even hours and 40 got
    // on the odd ones. The 3rd and the 56th of them carry a note.
    void openLongLedger()
    {
        w = std::make_unique<Window>();
        const Customer meena = customer(QStringLiteral("c-meena"), QStringLiteral("Meena General Store"),
                                        QStringLiteral("9811122233"));
        store(meena);
        store(entry(meena, QDateTime(QDate(2025, 2, 1), QTime(9, 0)), 500, kDebit));
        for (int k = 0; k < 60; ++k) {
            std::optional<QString> note;
            if (k == 2)
                note = QStringLiteral("Milk");
            if (k == 55)
                note = QStringLiteral("Sugar on credit");
            store(entry(meena, QDateTime(QDate(2025, 3, 1), QTime(8, 0)).addSecs(3600LL * k), k % 2 ? 40 : 100,
                        k % 2 ? kCredit : kDebit, note));
        }
        screen = new Screen(meena);
        w->show(screen);
    }
    int rowHeight(int row) const
    {
        return screen->listView()->listView()->visualRect(screen->model()->index(row, 0)).height();
    }
    bool rowOnScreen(int row) const
    {
        QListView *list = screen->listView()->listView();
        return list->viewport()->rect().intersects(list->visualRect(screen->model()->index(row, 0)));
    }

private slots:
    // Rows far down read their entries as they come on screen, are as tall as a row with a note,
    // and the period's sums and the statement take in every entry, not the rows read.
    void longLedgerAcrossPages()
    {
        openLongLedger();
        QCOMPARE(text("count"), QStringLiteral("Transactions (61)"));
        // Owed: 500 + 30 x 100 - 30 x 40 = 2,300.
        QCOMPARE(text("balance"), QStringLiteral("₹2,300.00"));
        QCOMPARE(text("given"), QStringLiteral("₹3,500.00"));
        QCOMPARE(text("got"), QStringLiteral("₹1,200.00"));
        // Opened at the latest entries.
        QTRY_VERIFY_WITH_TIMEOUT(rowOnScreen(60), 30000);
        QVERIFY(!rowOnScreen(0));
        w->grab("khata_ledger_long.png");
        // Row 56 is the 56th March entry: 1 March 08:00 + 55 hours.
        QCOMPARE(Screen::rowTexts(screen->model()->at(56)),
                 (QStringList{QStringLiteral("Payment Received"), QStringLiteral("03 Mar 2025, 03:00 PM"),
                              QStringLiteral("Sugar on credit"), QStringLiteral("₹40.00")}));
        // Rows with a note and without, on either page, are as tall as one another.
        for (int row : {0, 4, 49, 50, 56, 57, 60})
            QCOMPARE(rowHeight(row), rowHeight(3));

        choose("periodCombo", int(Khata::Period::month));
        QCOMPARE(text("count"), QStringLiteral("Transactions (60)"));
        QCOMPARE(text("periodFigures"), QStringLiteral("This Month: given ₹3,000.00, received ₹1,200.00"));
        choose("typeCombo", 1); // "Given"
        QCOMPARE(text("count"), QStringLiteral("Transactions (30)"));
        QCOMPARE(text("periodFigures"), QStringLiteral("This Month: given ₹3,000.00"));
        // The last of them, the 59th entry: 1 March 08:00 + 58 hours.
        QCOMPARE(Screen::rowTexts(screen->model()->at(29)).mid(1),
                 (QStringList{QStringLiteral("03 Mar 2025, 06:00 PM"), QString(), QStringLiteral("₹100.00")}));
        // Among the given only "Milk" has a note; its row is as tall as the others.
        QCOMPARE(rowHeight(1), rowHeight(0));
        QCOMPARE(rowHeight(27), rowHeight(0));
        // The whole balance stays on the card.
        QCOMPARE(text("balance"), QStringLiteral("₹2,300.00"));

        // The statement of the narrowed ledger lists every entry of the month with its balance.
        OpenedFiles opened;
        const QString downloads = QDir(w->env.root()).filePath(QStringLiteral("Downloads"));
        PrintingHelper::setFolders({[downloads] { return downloads; }, {}, {}});
        click(w->overlay()->findChild<QPushButton *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!w->overlay());
        click(screen->button(QStringLiteral("Download Statement")));
        QTRY_COMPARE_WITH_TIMEOUT(opened.paths.size(), 1, 30000);
        QFile f(opened.paths.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared without blanks: the text read back from the later pages of the PDF comes
        // with blanks between glyphs.
        const QString all = PdfText(f.readAll()).all().remove(QLatin1Char(' '));
        // Owed after the 3rd March entry: 500 + 2 x 100 - 40 = 660; after the 51st (given):
        // 500 + 26 x 100 - 25 x 40 = 2,100; after the 52nd (got): 2,060; after the 56th:
        // 500 + 28 x 100 - 28 x 40 = 2,180. The statement writes credits less debits.
        for (const QString &expected :
             {QStringLiteral("01-03-2025 Balance brought forward -500.00"),
              QStringLiteral("01-03-2025 Debit Milk 100.00 -660.00"), QStringLiteral("03-03-2025 Debit 100.00 -2,100.00"),
              QStringLiteral("03-03-2025 Credit 40.00 -2,060.00"),
              QStringLiteral("03-03-2025 Credit Sugar on credit 40.00 -2,180.00"),
              QStringLiteral("15-03-2025 Balance carried forward -2,300.00"), // today, the month still runs
              QStringLiteral("Total Debit: 3,000.00 Total Credit: 1,200.00 Balance: -2,300.00")})
            QVERIFY2(all.contains(QString(expected).remove(QLatin1Char(' '))), qPrintable(expected));
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("\\d\\d-03-2025Debit"))), 30);
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("\\d\\d-03-2025Credit"))), 30);
    }

    void ledgerPagesFollowTheOrder_data()
    {
        QTest::addColumn<Screen::DetailSort>("sort");
        QTest::newRow("oldest first") << Screen::DetailSort::dateAsc;
        QTest::newRow("latest first") << Screen::DetailSort::dateDesc;
        QTest::newRow("largest first") << Screen::DetailSort::amountDesc;
        QTest::newRow("smallest first") << Screen::DetailSort::amountAsc;
    }
    // Ravi's ledger runs to 520 entries, eleven pages of rows: entry k is dated 1 January 2025
    // 08:00 plus k hours, 100 + k % 7 given when k is even and 40 got when it is odd; every tenth
    // carries a note of several words. Each order lists every entry once, in its place, across
    // pages read from either end; rows stay as tall as one another; the pages scrolled past are
    // let go.
    void ledgerPagesFollowTheOrder()
    {
        QFETCH(Screen::DetailSort, sort);
        w = std::make_unique<Window>();
        const Customer ravi = customer(QStringLiteral("c-ravi"), QStringLiteral("Ravi Kirana Stores"),
                                       QStringLiteral("9822233344"));
        store(ravi);
        struct Made {
            QDateTime date;
            double amount;
        };
        QList<Made> made;
        DatabaseHelper::instance().transaction([&] {
            for (int k = 0; k < 520; ++k) {
                const QDateTime at = QDateTime(QDate(2025, 1, 1), QTime(8, 0)).addSecs(3600LL * k);
                const double amount = k % 2 ? 40 : 100 + k % 7;
                std::optional<QString> note;
                if (k % 10 == 0)
                    note = QStringLiteral("Rice, dal and sugar for the wedding, to be paid after Diwali");
                store(entry(ravi, at, amount, k % 2 ? kCredit : kDebit, note));
                made.append({at, amount});
            }
        });
        screen = new Screen(ravi);
        w->show(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->model()->rowCount() == 520, 30000);
        // Given: 260 even entries of 100, and k % 7 over them runs through 0..6 every seven (21
        // each), 37 times, then 0 for k = 518: 26,000 + 777 = 26,777. Got: 260 x 40 = 10,400.
        QCOMPARE(text("count"), QStringLiteral("Transactions (520)"));
        QCOMPARE(text("given"), QStringLiteral("₹26,777.00"));
        QCOMPARE(text("got"), QStringLiteral("₹10,400.00"));
        QCOMPARE(text("balance"), QStringLiteral("₹16,377.00"));

        screen->setSort(sort);
        // Dates are all different; entries of one amount come latest first.
        std::stable_sort(made.begin(), made.end(), [sort](const Made &a, const Made &b) {
            switch (sort) {
            case Screen::DetailSort::dateAsc:
                return a.date < b.date;
            case Screen::DetailSort::dateDesc:
                return a.date > b.date;
            case Screen::DetailSort::amountDesc:
                return a.amount != b.amount ? a.amount > b.amount : a.date > b.date;
            case Screen::DetailSort::amountAsc:
                return a.amount != b.amount ? a.amount < b.amount : a.date > b.date;
            }
            return false;
        });
        QList<Made> shown;
        for (const TransactionEntry &e : screen->model()->records())
            shown.append({e.date, e.amount});
        QCOMPARE(shown.size(), made.size());
        for (int row = 0; row < made.size(); ++row) {
            QVERIFY2(shown.at(row).date == made.at(row).date && shown.at(row).amount == made.at(row).amount,
                     qPrintable(QString::number(row)));
        }
        // Scrolled through the ends of the pages, each row shows its entry at the height of
        // the others.
        QListView *list = screen->listView()->listView();
        for (int row : {0, 49, 50, 99, 100, 260, 299, 300, 469, 470, 519}) {
            list->scrollTo(screen->model()->index(row, 0));
            QTRY_VERIFY_WITH_TIMEOUT(rowOnScreen(row), 30000);
            QCOMPARE(screen->model()->at(row).date, made.at(row).date);
            QCOMPARE(rowHeight(row), rowHeight(0));
        }
        // Only the last pages asked for stay in memory.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->model()->holds(0), 30000);
        QVERIFY(screen->model()->holds(519));
    }

    // An entry edited far down, and one added, show on the open ledger where they belong.
    void longLedgerShowsEditsAndAdditions()
    {
        openLongLedger();
        QTRY_VERIFY_WITH_TIMEOUT(rowOnScreen(60), 30000);
        chooseFromRow(56, QStringLiteral("edit"));
        QTRY_VERIFY(sheet());
        QCOMPARE(sheet()->noteEdit()->text(), QStringLiteral("Sugar on credit"));
        sheet()->amountEdit()->setText(QStringLiteral("45"));
        sheet()->noteEdit()->setText(QString());
        click(sheet()->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!w->overlay(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Screen::rowTexts(screen->model()->at(56)).mid(2),
                                  (QStringList{QString(), QStringLiteral("₹45.00")}), 30000);
        // Without its note the row is as tall as the others.
        QCOMPARE(rowHeight(56), rowHeight(57));
        QCOMPARE(text("balance"), QStringLiteral("₹2,295.00"));

        click(screen->button(QStringLiteral("New Entry")));
        QTRY_VERIFY(sheet());
        sheet()->amountEdit()->setText(QStringLiteral("75"));
        sheet()->noteEdit()->setText(QStringLiteral("Rice 5 kg"));
        click(sheet()->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 62, 30000);
        // Dated now, 15 March: the latest, at the end, in sight.
        QCOMPARE(Screen::rowTexts(screen->model()->at(61)),
                 (QStringList{QStringLiteral("Payment Given"), QStringLiteral("15 Mar 2025, 10:00 AM"),
                              QStringLiteral("Rice 5 kg"), QStringLiteral("₹75.00")}));
        QTRY_VERIFY_WITH_TIMEOUT(rowOnScreen(61), 30000);
        QCOMPARE(rowHeight(61), rowHeight(3));
        QCOMPARE(text("balance"), QStringLiteral("₹2,370.00"));
    }

    // Another device's delete lands in storage while the ledger is open, before the sync says
    // so: when its row comes on screen it leaves the list, and the count follows.
    void entryDeletedMeanwhileLeavesTheList()
    {
        openLongLedger();
        QTRY_VERIFY_WITH_TIMEOUT(rowOnScreen(60), 30000);
        // The oldest rows have not been read yet.
        QVERIFY(!screen->model()->holds(3));
        const QDateTime at(QDate(2025, 3, 1), QTime(10, 0));
        const QList<TransactionEntry> milk = DatabaseHelper::instance().getTransactions(QStringLiteral("c-meena"), at, at);
        QCOMPARE(milk.size(), 1);
        QCOMPARE(DatabaseHelper::instance().deleteTransaction(*milk.first().id), 1);
        screen->listView()->listView()->scrollToTop();
        QTRY_COMPARE_WITH_TIMEOUT(text("count"), QStringLiteral("Transactions (60)"), 30000);
        QCOMPARE(Screen::rowTexts(screen->model()->at(3)).mid(1, 2),
                 (QStringList{QStringLiteral("01 Mar 2025, 11:00 AM"), QString()}));
    }

    void emptyLedgerOffersTheFirstEntry()
    {
        w = std::make_unique<Window>();
        const Customer fresh = customer(QStringLiteral("c-new"), QStringLiteral("Nitin"), QStringLiteral("9123456789"));
        store(fresh);
        screen = new Screen(fresh);
        w->show(screen);
        QCOMPARE(text("count"), QStringLiteral("Transactions (0)"));
        QCOMPARE(text("balance"), QStringLiteral("₹0.00"));
        QCOMPARE(text("balanceText"), QStringLiteral("Settled"));
        QCOMPARE(text("given"), QStringLiteral("₹0.00"));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
        click(screen->button(QStringLiteral("Add First Entry")));
        QTRY_VERIFY(sheet());
        sheet()->amountEdit()->setText(QStringLiteral("75"));
        click(sheet()->saveButton());
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
        QCOMPARE(text("balance"), QStringLiteral("₹75.00"));
    }

    void smsAndCallUseTheWholeBalance()
    {
        open();
        RecordingLauncher &launcher = RecordingLauncher::install();
        // This month's entries alone come to 1,200, and with "Given" 1,700: the card and the
        // reminder still state all 1,100 owed.
        choose("periodCombo", int(Khata::Period::month));
        choose("typeCombo", 1);
        QCOMPARE(text("balance"), QStringLiteral("₹1,100.00"));
        click(screen->button(QStringLiteral("Send SMS Reminder")));
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(QString::fromLatin1(launcher.opened.first().toEncoded()),
                 QStringLiteral("sms:+919876543210?body=Payment+Reminder%3A+Please+pay+%E2%82%B91%2C100.00."));
        click(screen->button(QStringLiteral("Call Customer")));
        QCOMPARE(QString::fromLatin1(launcher.opened.last().toEncoded()), QStringLiteral("tel:+919876543210"));
    }

    // An entry the other device wrote arrives by a sync while the ledger is open: the shown
    // balance and the reminder's amount follow it.
    void syncedEntriesShowInTheOpenLedger()
    {
        open();
        RecordingLauncher &launcher = RecordingLauncher::install();
        TransactionEntry paid = entry(asha, QDateTime(QDate(2025, 3, 16), QTime(11, 0)), 900, kCredit,
                                      QStringLiteral("Paid at the other counter"));
        paid.remoteId = QStringLiteral("r-other-counter");
        store(paid);
        emit SyncService::instance().syncStream(QStringLiteral("completed_transactions"));
        QTRY_COMPARE_WITH_TIMEOUT(text("balance"), QStringLiteral("₹200.00"), 30000);
        QCOMPARE(amounts(screen), (QList<double>{100, 1500, 500, 200, 900}));
        click(screen->button(QStringLiteral("Send SMS Reminder")));
        QCOMPARE(QString::fromLatin1(launcher.opened.last().toEncoded()),
                 QStringLiteral("sms:+919876543210?body=Payment+Reminder%3A+Please+pay+%E2%82%B9200.00."));
    }

    // The customer is deleted on another device while her ledger is open: the sync that brings
    // it closes the ledger with a notice, so it takes no new entries.
    void ledgerOfCustomerDeletedElsewhereCloses()
    {
        w = std::make_unique<Window>(true);
        seed();
        auto *list = new QWidget; // the khata list the ledger was opened from
        list->setObjectName(QStringLiteral("khataList"));
        w->window->navigator()->push(list);
        screen = new Screen(asha);
        w->show(screen);
        DatabaseHelper::instance().deleteCustomer(asha.id); // as the pull removes her
        emit SyncService::instance().syncStream(QStringLiteral("completed_customers"));
        QTRY_COMPARE_WITH_TIMEOUT(w->top(), QStringLiteral("khataList"), 30000);
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Asha Traders was deleted on another counter"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Warning);
    }

    void linksWithoutAHandlerAreCopied_data()
    {
        QTest::addColumn<bool>("handlerKnown"); // the system names an app for the link
        QTest::newRow("no app for the link") << false;
        QTest::newRow("the app refuses it") << true;
    }

    void linksWithoutAHandlerAreCopied()
    {
        QFETCH(bool, handlerKnown);
        open();
        RecordingLauncher &launcher = RecordingLauncher::install();
        launcher.canOpen = handlerKnown;
        launcher.accept = false;
        RecordingShare &share = RecordingShare::install();
        click(screen->button(QStringLiteral("Send SMS Reminder")));
        // Without an app nothing is launched at all: the launch would silently come to nothing.
        QCOMPARE(launcher.opened.isEmpty(), !handlerKnown);
        QCOMPARE(share.calls.size(), 1);
        QCOMPARE(share.calls.first().text, QStringLiteral("Payment Reminder: Please pay ₹1,100.00."));
        QVERIFY(w->snack().contains(QStringLiteral("copied to the clipboard")));
        click(screen->button(QStringLiteral("Call Customer")));
        QCOMPARE(share.calls.last().text, QStringLiteral("+919876543210"));
    }

    void unusablePhoneLaunchesNothing()
    {
        w = std::make_unique<Window>();
        const Customer shortPhone = customer(QStringLiteral("c-s"), QStringLiteral("Short"), QStringLiteral("12345"));
        store(shortPhone);
        screen = new Screen(shortPhone);
        w->show(screen);
        RecordingLauncher &launcher = RecordingLauncher::install();
        click(screen->button(QStringLiteral("Send SMS Reminder")));
        QCOMPARE(w->snack(), QStringLiteral("Invalid phone number"));
        SnackBar::dismiss(w->window.get());
        click(screen->button(QStringLiteral("Call Customer")));
        QCOMPARE(SnackBar::lastMessage(), QStringLiteral("Invalid phone number"));
        QVERIFY(launcher.opened.isEmpty());
    }

    void reminderImageOfTheWholeBalance()
    {
        open();
        OpenedFiles opened;
        choose("periodCombo", int(Khata::Period::month));
        choose("typeCombo", 2); // "Received"
        click(w->overlay()->findChild<QPushButton *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!w->overlay());
        click(screen->button(QStringLiteral("Share Reminder Image")));
        QTRY_COMPARE(opened.paths.size(), 1);
        QCOMPARE(opened.lastName(), QStringLiteral("khata_reminder_cust-1.png"));
        QTRY_COMPARE(w->snack(), QStringLiteral("Opening image..."));
        const QImage img(opened.paths.last());
        QCOMPARE(img.size(), QSize(1080, 800));
        QCOMPARE(img.convertToFormat(QImage::Format_ARGB32),
                 ReminderImageService::render(asha.name, 1100, completeProfile()).convertToFormat(QImage::Format_ARGB32));
    }

    // An image or statement that no application opens is said as such; the statement is
    // still reported saved where it lies.
    void filesNoApplicationOpensAreSaid()
    {
        open();
        OpenedFiles opened;
        opened.answer = false;
        click(screen->button(QStringLiteral("Share Reminder Image")));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("No application could open khata_reminder_cust-1.png; it is in ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::queuedCount(w->window.get()), 0);
        SnackBar::dismiss(w->window.get());

        const QString downloads = QDir(w->env.root()).filePath(QStringLiteral("Downloads"));
        PrintingHelper::setFolders({[downloads] { return downloads; }, {}, {}});
        click(screen->button(QStringLiteral("Download Statement")));
        QTRY_VERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("No application could open Khata_Asha_Traders_")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        // Said after the line that names where the statement was saved.
        QVERIFY(w->snack().startsWith(QStringLiteral("Statement downloaded to ") + downloads));
        QCOMPARE(SnackBar::queuedCount(w->window.get()), 1);
        QCOMPARE(opened.paths.size(), 2);
    }

    void reminderImageNeedsASavedProfile()
    {
        open(false);
        OpenedFiles opened;
        click(screen->button(QStringLiteral("Share Reminder Image")));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Error sharing reminder image: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(opened.paths.isEmpty());
    }

    void statementOfThePeriod()
    {
        open(false); // no profile: the statement is made with empty shop fields
        OpenedFiles opened;
        const QString downloads = QDir(w->env.root()).filePath(QStringLiteral("Downloads"));
        PrintingHelper::setFolders({[downloads] { return downloads; }, {}, {}});
        choose("periodCombo", int(Khata::Period::month));
        choose("typeCombo", 1); // "Given": the statement still lists every entry of the month
        click(w->overlay()->findChild<QPushButton *>(QStringLiteral("closeButton")));
        QTRY_VERIFY(!w->overlay());
        click(screen->button(QStringLiteral("Download Statement")));
        QTRY_COMPARE(opened.paths.size(), 1);
        const QString path = opened.paths.first();
        QCOMPARE(QFileInfo(path).absolutePath(), downloads);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Khata_Asha_Traders_20250315_1000.pdf"));
        QCOMPARE(w->snack(), QStringLiteral("Statement downloaded to ") + path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString all = PdfText(f.readAll()).all();
        // February's 100 received is brought forward as an advance; March gives 1,500 and 200
        // and takes 500: 100 - 1,500 + 500 - 200 = 1,100 owed is carried.
        for (const QString &expected :
             {QStringLiteral("01-03-2025 Balance brought forward 100.00"),
              QStringLiteral("01-03-2025 Debit Rice bags 1,500.00 -1,400.00"), QStringLiteral("10-03-2025 Credit 500.00 -900.00"),
              QStringLiteral("15-03-2025 Debit Tea 200.00 -1,100.00"),
              QStringLiteral("15-03-2025 Balance carried forward -1,100.00"), // today, not the 31st to come
              QStringLiteral("Total Debit: 1,700.00 Total Credit: 500.00 Balance: -1,100.00"),
              QStringLiteral("Period: 01-03-2025 - 31-03-2025")})
            QVERIFY2(all.contains(expected), qPrintable(expected + QStringLiteral("\n in: ") + all));
    }

    void statementFailureIsShown()
    {
        open();
        OpenedFiles opened;
        // Every folder refuses the file.
        const QString blocker = QDir(w->env.root()).filePath(QStringLiteral("blocker"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const QString nowhere = blocker + QStringLiteral("/sub");
        PrintingHelper::setFolders({[nowhere] { return nowhere; }, [nowhere] { return nowhere; }, [nowhere] { return nowhere; }});
        click(screen->button(QStringLiteral("Download Statement")));
        QTRY_VERIFY(w->snack().startsWith(QStringLiteral("Failed to download statement: Cannot ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::queuedCount(w->window.get()), 0);
        QVERIFY(opened.paths.isEmpty());
    }

    void homeReminderRouteDrawsTheBillImage()
    {
        TestEnv env;
        Invoice inv;
        inv.invoiceNumber = QStringLiteral("021");
        inv.clientName = QStringLiteral("Ravi Kumar");
        inv.dueAmount = 200;
        const QString path = waitForTask(HomeScreen::defaultRoutes().reminderImage(inv, completeProfile()));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("payment_reminder_021.png"));
        QCOMPARE(QImage(path).size(), QSize(1080, 800));
        if (const QString shot = ScreenMarkers::shotPath("reminder.png"); !shot.isEmpty())
            QFile::copy(path, shot);
    }
};

TAMRIVO_TEST_MAIN(TstKhataLedger)
} // namespace tst_khata_ledger
#include "tst_khata_ledger.moc"
