/*
 * Checks which bills the history and reports screens pick out and what they add up to. Each test
 * writes bills or items into a fresh store, opens a real screen in the fixture's window, and
 * compares rows, labels and sums with figures worked out by hand or by plain SQL. Dates are laid
 * out around a fixed clock, so the edges of days, weeks, months and years fall at known moments.
 * The store is usually filled before the screen opens; where a bill arrives later it goes through
 * the invoice provider, which is how an open screen comes to show it. Screens load on their own
 * time, hence the polling.
 */
#include "waits.h"

#include "card_clicks.h"
#include "shop_fixture.h"
#include "home_fixture.h"
#include "recording_sync.h"
#include "test_env.h"
#include "platform/clock.h"
#include "platform/share.h"
#include "providers/app_providers.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "screens/business/business_invoice_preview_screen.h"
#include "screens/invoices/history_screen.h"
#include "screens/invoices/invoice_detail_screen.h"
#include "screens/invoices/invoice_screen.h"
#include "screens/invoices/reports_screen.h"
#include "services/storage/database_helper.h"
#include "utils/format.h"
#include "widgets/card_list_view.h"
#include "widgets/chips.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "test_main.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QListView>

namespace tst_history_reports {

namespace {

// Every bill date is an offset from this moment or a calendar date near it. Moving it shifts the
// period edges and breaks the expected lists.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0));

// An empty paid or due means the amount was never recorded, which differs from a recorded 0: the
// balance then has to be derived from the total. The status defaults to "Pending" even if the
// amounts say the bill is settled, and some tests rely on that mismatch.
Invoice bill(const QString &number, const QDateTime &date, double total, std::optional<double> paid,
             std::optional<double> due, const QString &status = QStringLiteral("Pending"))
{
    Invoice inv = HomeFixture::bill(number, QStringLiteral("Client ") + number, date, total);
    inv.paidAmount = paid;
    inv.dueAmount = due;
    inv.status = status;
    return inv;
}

} // namespace

// The history and reports screens over fixture bills, with "now" fixed on 15 March 2024 10:00.
class TestHistoryReports : public QObject, protected ShopFixture {
    Q_OBJECT

    InvoiceProvider *invoices() { return tree->get<InvoiceProvider>(); }
    Navigator *nav() { return window->navigator(); }

    // Pushes a new screen and returns once its first load is over and it is visible, so callers
    // may compare rows at once without polling.
    HistoryScreen *openHistory()
    {
        auto *s = new HistoryScreen;
        nav()->push(s);
        // QVERIFY can't be used here because it expands to a plain return and this function
        // returns a pointer. qFail records the failure, but the calling test still receives the
        // screen.
        if (!QTest::qWaitFor([s] { return s->model()->hasLoaded() && s->isVisible(); }, Waits::kLimitMs))
            QTest::qFail("the screen did not get ready", __FILE__, __LINE__);
        return s;
    }

    // Works like openHistory, but readiness is judged by the body state alone.
    ReportsScreen *openReports()
    {
        auto *s = new ReportsScreen;
        nav()->push(s);
        if (!QTest::qWaitFor([s] { return s->bodyState() == QLatin1String("ready"); }, Waits::kLimitMs))
            QTest::qFail("the screen did not get ready", __FILE__, __LINE__);
        return s;
    }

    // Lists the records the model has loaded so far, in display order. For a long history that is
    // only the first pages, not every match.
    static QStringList rowNumbers(HistoryScreen *s)
    {
        QStringList out;
        for (const Invoice &inv : s->model()->records())
            out << inv.invoiceNumber;
        return out;
    }

private slots:
    // The order matters: the clock is fixed before the account and window are opened, so whatever
    // they read from it is already kNow. Prepared dialog answers are dropped, or one left by an
    // earlier test would answer this test's first dialog.
    void init()
    {
        openStore();
        Clock::setFixed(kNow);
        openAccount();
        openWindow();
        Dialogs::clearAnswers();
        RecordingShare::install();
    }

    // QtTest runs this after a failed test too, so a failure doesn't leak its fixed clock or share
    // recorder into the next one. The environment goes last, once the shop has been closed.
    void cleanup()
    {
        Share::setInstance(nullptr);
        closeShop();
        Dialogs::clearAnswers();
        Clock::reset();
        env.reset();
    }

    // ---- History ----

    void rowStatusFollowsTheAmounts_data()
    {
        // All rows describe a bill of 500. With no stored due the balance is total minus paid: 500
        // - 200 = 300 in the first row.
        QTest::addColumn<double>("paid");
        QTest::addColumn<QVariant>("due"); // invalid: none stored
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("dueChip"); // "" for no chip
        QTest::newRow("due derived") << 200.0 << QVariant() << "Due" << QColor(0xF5, 0x9E, 0x0B) << "Due: ₹300.00";
        QTest::newRow("unpaid") << 0.0 << QVariant() << "Unpaid" << QColor(0xEF, 0x44, 0x44) << "Due: ₹500.00";
        QTest::newRow("paid") << 500.0 << QVariant() << "Paid" << QColor(0x10, 0xB9, 0x81) << "";
        // A stored 0 and a derived 0 must give the same label, colour and missing chip.
        QTest::newRow("paid, due 0 stored") << 500.0 << QVariant(0.0) << "Paid" << QColor(0x10, 0xB9, 0x81) << "";
        // 600.00 paid of 500.00: 100.00 goes back.
        QTest::newRow("overpaid, no due stored") << 600.0 << QVariant() << "Overpaid" << QColor(0x10, 0xB9, 0x81)
                                                 << "Overpaid: ₹100.00 to return";
        // The stored balance is far below one paisa. It gets no chip and the settled colour, while
        // the label still goes by the fact that nothing was paid.
        QTest::newRow("tiny due") << 0.0 << QVariant(0.00005) << "Unpaid" << QColor(0x10, 0xB9, 0x81) << "";
    }

    void rowStatusFollowsTheAmounts()
    {
        QFETCH(double, paid);
        QFETCH(QVariant, due);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        // An invalid variant becomes nullopt, so the bill really has no due amount and not a due
        // of 0.
        Invoice inv = bill(QStringLiteral("1"), kNow, 500, paid,
                           due.isValid() ? std::optional<double>(due.toDouble()) : std::nullopt);
        QCOMPARE(HistoryScreen::statusLabel(inv), label);
        QCOMPARE(HistoryScreen::statusColor(inv), color);
        // QTEST fetches the expected value from the dueChip column itself, which is why that
        // column has no QFETCH above.
        QTEST(HistoryScreen::dueChipText(inv), "dueChip");
    }

    void emptyHistoryShowsZeroSums()
    {
        HistoryScreen *s = openHistory();
        QCOMPARE(s->bodyState(), QStringLiteral("empty"));
        QCOMPARE(s->paidLabel()->text(), QStringLiteral("Paid: ₹0.00"));
        QCOMPARE(s->outstandingLabel()->text(), QStringLiteral("Outstanding: ₹0.00"));
        // With a maximum of 0 there is nothing to scale by. The bars must come out with zero
        // height and not with the NaN of 0 / 0.
        const auto bars = _BarChart::bars(0, 0, 0, QSizeF(300, 160));
        QCOMPARE(bars.first.height(), 0.0);
        QCOMPARE(bars.second.height(), 0.0);
    }

    void chartBarsScaleToTheLargerSum()
    {
        // In a 500 x 160 area the top 24 px stay free, so the larger sum fills 160 - 24 = 136 px.
        // The smaller one gets 100 / 300 of that, about 45.3 px, and both bars are 150 px wide.
        const auto bars = _BarChart::bars(300, 100, 300, QSizeF(500, 160));
        QCOMPARE(bars.first, QRectF(50, 24, 150, 136));
        QCOMPARE(bars.second.height(), 136.0 / 3);
        QCOMPARE(bars.second.left(), 250.0);
        QCOMPARE(bars.second.right(), 400.0);
        QVERIFY(!_BarChart::shouldRepaint(1, 2, 3, 1, 2, 3));
        QVERIFY(_BarChart::shouldRepaint(1, 2, 4, 1, 2, 3));
        // NaN never equals itself, so two identical sets of values still count as changed here.
        QVERIFY(_BarChart::shouldRepaint(qQNaN(), 2, 3, qQNaN(), 2, 3));
    }

    void sumsCoverEveryBillNotOnlyLoadedPages()
    {
        // 45 bills: three pages, of which one is loaded at first.
        for (int i = 1; i <= 45; ++i)
            DatabaseHelper::instance().insertInvoice(
                bill(QStringLiteral("B%1").arg(i), kNow.addSecs(-60 * i), 100, 60, 40));
        HistoryScreen *s = openHistory();
        // One page is 20 rows. The sums below must nevertheless cover all 45 bills: 45 x 60 =
        // 2,700 paid and 45 x 40 = 1,800 outstanding. Adding up the loaded rows would give only
        // 1,200 and 800.
        QCOMPARE(s->model()->rowCount(), 20);
        QCOMPARE(s->sumPaid(), 45 * 60.0);
        QCOMPARE(s->sumOutstanding(), 45 * 40.0);
        QCOMPARE(s->paidLabel()->text(), QStringLiteral("Paid: ₹2,700.00"));
        QCOMPARE(s->chart()->max(), 2700.0);
        const auto bars = _BarChart::bars(s->chart()->paid(), s->chart()->outstanding(), s->chart()->max(),
                                          QSizeF(400, 160));
        QCOMPARE(bars.first.height(), 136.0);
        // The chart's maximum is the larger sum, 2,700, so the outstanding bar is 1,800 / 2,700 of
        // 136 px, about 90.7 px.
        QCOMPARE(bars.second.height(), 136.0 * 40 / 60);
    }

    // "Due" lists what still has a balance, "Unpaid" what has a balance and nothing paid,
    // whatever status the bill was stored with.
    void statusFiltersFollowWhatIsOwed_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QStringList>("numbers");
        // N1 has neither amount recorded and still counts as owing its full 80, so it appears
        // under both "due" and "unpaid". P2 has 50 paid and therefore appears only under "due".
        QTest::newRow("due") << int(HistoryScreen::StatusFilter::due) << strings({"P1", "P2", "N1"});
        QTest::newRow("unpaid") << int(HistoryScreen::StatusFilter::unpaid) << strings({"P1", "N1"});
        // This filter goes by the stored status: S1 is settled but stored as "Pending", so it
        // appears in none of the three lists.
        QTest::newRow("paid") << int(HistoryScreen::StatusFilter::paid) << strings({"D1"});
    }

    void statusFiltersFollowWhatIsOwed()
    {
        QFETCH(int, choice);
        QFETCH(QStringList, numbers);
        DatabaseHelper &db = DatabaseHelper::instance();
        db.insertInvoice(bill(QStringLiteral("P1"), kNow.addSecs(-60), 100, 0, 100));
        db.insertInvoice(bill(QStringLiteral("P2"), kNow.addSecs(-120), 100, 50, 50));
        db.insertInvoice(bill(QStringLiteral("D1"), kNow.addSecs(-180), 100, 100, 0, QStringLiteral("Paid")));
        db.insertInvoice(bill(QStringLiteral("S1"), kNow.addSecs(-240), 100, 100, 0)); // settled, still "Pending"
        db.insertInvoice(bill(QStringLiteral("N1"), kNow.addSecs(-300), 80, std::nullopt, std::nullopt)); // nothing recorded
        HistoryScreen *s = openHistory();
        s->statusBox()->setCurrentIndex(choice);
        // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex. The
        // test has to send it for the screen to react.
        emit s->statusBox()->activated(choice);
        QTRY_COMPARE(rowNumbers(s), numbers);
        // Sums follow the chosen view.
        double paid = 0;
        // Worked out from the rows on display: 50 for "due" (from P2), 0 for "unpaid" and 100 for
        // "paid". The screen's sum is compared without waiting, so it must have changed together
        // with the rows.
        for (const Invoice &inv : s->model()->records())
            paid += inv.paidAmount.value_or(0);
        QCOMPARE(s->sumPaid(), paid);
    }

    // Each period holds its first and last moments and nothing beyond; the week is the seven
    // days up to today ("now" is Friday 15 March 2024).
    void periodsHoldTheirDays_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QStringList>("shown");
        using P = HistoryScreen::HistoryPeriod;
        // A 0 in a name marks the first moment of a period and a minus the last second before it.
        // T1 is at 23:59:59, later than "now", and still belongs to today.
        QTest::newRow("today") << int(P::today) << strings({"T1", "T0"});
        // Seven days counting today run from 9 to 15 March, so W0 at midnight on the 9th is in and
        // W- one second earlier is out.
        QTest::newRow("week") << int(P::week) << strings({"T1", "T0", "W0"});
        QTest::newRow("month") << int(P::month) << strings({"T1", "T0", "W0", "W-", "M0"});
        QTest::newRow("year") << int(P::year) << strings({"T1", "T0", "W0", "W-", "M0", "M-", "Y0"});
        QTest::newRow("all") << int(P::all) << strings({"T1", "T0", "W0", "W-", "M0", "M-", "Y0", "Y-"});
    }

    void periodsHoldTheirDays()
    {
        QFETCH(int, period);
        QFETCH(QStringList, shown);
        const QTime last(23, 59, 59);
        // Listed newest first, the order in which the screen shows them, so each expected list is
        // a leading part of this one. 2024 is a leap year, which puts the second before March on
        // 29 February.
        const QList<std::pair<const char *, QDateTime>> edges{
            {"T1", QDateTime(QDate(2024, 3, 15), last)},          {"T0", QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
            {"W0", QDateTime(QDate(2024, 3, 9), QTime(0, 0))},    {"W-", QDateTime(QDate(2024, 3, 8), last)},
            {"M0", QDateTime(QDate(2024, 3, 1), QTime(0, 0))},    {"M-", QDateTime(QDate(2024, 2, 29), last)},
            {"Y0", QDateTime(QDate(2024, 1, 1), QTime(0, 0))},    {"Y-", QDateTime(QDate(2023, 12, 31), last)}};
        for (const auto &[number, date] : edges)
            DatabaseHelper::instance().insertInvoice(bill(QString::fromLatin1(number), date, 100, 0, 100));
        HistoryScreen *s = openHistory();
        s->choosePeriod(HistoryScreen::HistoryPeriod(period));
        QTRY_COMPARE_WITH_TIMEOUT(rowNumbers(s), shown, Waits::kLimitMs);
        // Each bill owes 100, so the sum also counts the bills: seven in the year make 700.
        QCOMPARE(s->sumOutstanding(), 100.0 * shown.size());
    }

    // History's status and period stay in History: the invoice list opened next shows every
    // bill under its own "All", and History shows its choice again when it comes back.
    void historyFiltersStayInHistory()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        db.insertInvoice(bill(QStringLiteral("P1"), kNow.addSecs(-60), 100, 0, 100));
        db.insertInvoice(bill(QStringLiteral("D1"), kNow.addSecs(-180), 100, 100, 0, QStringLiteral("Paid")));
        // 400 days back is outside this month and this year. OLD is paid like D1, so only the
        // period keeps it out, while P1 is in the month and only the status keeps it out.
        db.insertInvoice(bill(QStringLiteral("OLD"), kNow.addDays(-400), 100, 100, 0, QStringLiteral("Paid")));
        HistoryScreen *s = openHistory();
        const int paid = int(HistoryScreen::StatusFilter::paid);
        s->statusBox()->setCurrentIndex(paid);
        emit s->statusBox()->activated(paid);
        s->choosePeriod(HistoryScreen::HistoryPeriod::month);
        QTRY_COMPARE(rowNumbers(s), strings({"D1"}));

        // OLD contains a D as well, so the search has to narrow the chosen status and period, not
        // replace them.
        QTest::keyClicks(s->searchField(), QStringLiteral("D"));
        QTRY_COMPARE(rowNumbers(s), strings({"D1"}));

        auto *list = new InvoiceScreen;
        nav()->push(list);
        QCOMPARE(list->selectedStatus(), QStringLiteral("all"));
        QTRY_COMPARE(list->visibleInvoices().size(), 3);
        // A search in the list leaves History's view as it was.
        QTest::keyClicks(list->searchField(), QStringLiteral("P1"));
        QTRY_COMPARE(list->visibleInvoices().size(), 1);
        nav()->pop();
        // The cast gives both sides the same type, which QCOMPARE needs.
        QTRY_COMPARE(nav()->top(), static_cast<QWidget *>(s));
        QTRY_COMPARE(rowNumbers(s), strings({"D1"}));
        QCOMPARE(s->searchField()->text(), QStringLiteral("D"));
        // A second history screen starts with no filters at all: the choices belong to the screen
        // object and aren't shared between instances.
        auto *again = openHistory();
        QCOMPARE(rowNumbers(again), (strings({"P1", "D1", "OLD"})));
    }

    // The sums follow the search as it is typed (one character on), and a bill saved
    // elsewhere reaches the rows and the sums without a reload.
    void sumsFollowTheSearchAndNewBills()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        db.insertInvoice(bill(QStringLiteral("X1"), kNow.addSecs(-60), 100, 30, 70));
        db.insertInvoice(bill(QStringLiteral("Y1"), kNow.addSecs(-120), 200, 200, 0));
        db.insertInvoice(bill(QStringLiteral("X2"), kNow.addSecs(-180), 50, 0, 50));
        HistoryScreen *s = openHistory();
        // 30 + 200 + 0 paid, and 70 + 0 + 50 outstanding.
        QCOMPARE(s->sumPaid(), 230.0);
        QCOMPARE(s->sumOutstanding(), 120.0);
        QTest::keyClicks(s->searchField(), QStringLiteral("x"));
        QTRY_COMPARE(rowNumbers(s), strings({"X1", "X2"}));
        // Y1 drops out and takes its 200 with it. It owed nothing, so the outstanding sum stays at
        // 120 and only the paid sum shows the change.
        QCOMPARE(s->sumPaid(), 30.0);
        QCOMPARE(s->sumOutstanding(), 120.0);
        QTest::keyClicks(s->searchField(), QStringLiteral("2"));
        QTRY_COMPARE(rowNumbers(s), strings({"X2"}));
        QCOMPARE(s->sumOutstanding(), 50.0);
        QCOMPARE(s->paidLabel()->text(), QStringLiteral("Paid: ₹0.00"));

        // Added through the provider, not straight into the database, so that the open screen
        // hears of it. X20 matches the typed "x2" and is the newest, hence the first row; the sums
        // become 0 + 10 paid and 50 + 30 outstanding.
        invoices()->addInvoice(bill(QStringLiteral("X20"), kNow, 40, 10, 30));
        QTRY_COMPARE(rowNumbers(s), strings({"X20", "X2"}));
        QCOMPARE(s->sumPaid(), 10.0);
        QCOMPARE(s->sumOutstanding(), 80.0);
        QCOMPARE(s->outstandingLabel()->text(), QStringLiteral("Outstanding: ₹80.00"));
    }

    // The first search after a start, on a fresh connection (nothing of the bills read yet), sums
    // what plain SQL sums: this year's bills still owing whose client matches, paid and due.
    void firstFilteredSumsAfterAStartMatchPlainSql()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        // "kum" occurs at the start of a word, at the start of a name and in a second word, always
        // with a capital K, so the match has to ignore case. Three of the five names contain it.
        const QStringList clients = strings({"Ravi Kumar", "Kumari Devi", "Asha Rao", "Mukesh Kumawat", "Sunil"});
        db.transaction([&] {
            // One bill per day going back, so i = 0 to 74 fall in 2024 and the rest are older.
            // Every fourth bill has no due amount, which makes the sums depend on the derived
            // balance as well as on the stored one.
            for (int i = 0; i < 600; ++i) {
                Invoice inv = bill(QStringLiteral("H%1").arg(i), kNow.addDays(-i), 100 + i, (i % 3) * 25.5,
                                   i % 4 == 0 ? std::optional<double>() : std::optional<double>(100 + i - (i % 3) * 25.5));
                inv.clientName = clients.at(i % clients.size());
                db.insertInvoice(inv);
            }
        });
        DatabaseHelper::closeConnection();
        const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
        // The % signs of '%kum%' are left alone by arg(), which replaces only % followed by a
        // number. Both uses of %1 receive the same balance expression.
        const QVariantMap plain =
            db.rawQuery(QStringLiteral("SELECT SUM(COALESCE(paidAmount, 0)) AS paid, SUM(%1) AS due FROM invoices "
                                       "WHERE date >= '2024-01-01' AND clientName LIKE '%kum%' AND %1 > 0")
                            .arg(owed))
                .first();
        // The comparison query has just read the bills, so the connection is closed once more.
        // Otherwise the screen's search wouldn't be the first to read them on its connection.
        DatabaseHelper::closeConnection();

        HistoryScreen *s = openHistory();
        s->choosePeriod(HistoryScreen::HistoryPeriod::year);
        s->chooseStatus(HistoryScreen::StatusFilter::due);
        QTest::keyClicks(s->searchField(), QStringLiteral("kum"));
        QTRY_VERIFY(!s->model()->records().isEmpty());
        for (const Invoice &inv : s->model()->records())
            QVERIFY2(inv.clientName.contains(QStringLiteral("Kum"), Qt::CaseInsensitive), qPrintable(inv.clientName));
        // Guards against an empty comparison, where 0 would equal 0 on both sides.
        QVERIFY(plain.value(QStringLiteral("paid")).toDouble() > 0);
        QCOMPARE(s->sumPaid(), plain.value(QStringLiteral("paid")).toDouble());
        QCOMPARE(s->sumOutstanding(), plain.value(QStringLiteral("due")).toDouble());
    }

    void yearSumsOfACommonNameMatchPlainSql_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("condition"); // what the status keeps, in plain SQL
        const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
        QTest::newRow("due") << int(HistoryScreen::StatusFilter::due) << owed + QStringLiteral(" > 0");
        QTest::newRow("unpaid") << int(HistoryScreen::StatusFilter::unpaid)
                                << owed + QStringLiteral(" > 0 AND COALESCE(paidAmount, 0) = 0");
        // "1" is true for each row, so this case adds no condition of its own after the AND.
        QTest::newRow("all") << int(HistoryScreen::StatusFilter::all) << QStringLiteral("1");
        QTest::newRow("paid") << int(HistoryScreen::StatusFilter::paid) << QStringLiteral("status LIKE 'paid'");
    }

    // This year holds thousands of bills, a third of them for clients whose name holds "kum", so
    // the sums read the year's bills rather than test each match: the first search after a start
    // and the sums after a bill is paid off and another added hold what plain SQL sums.
    void yearSumsOfACommonNameMatchPlainSql()
    {
        QFETCH(int, status);
        QFETCH(QString, condition);
        DatabaseHelper &db = DatabaseHelper::instance();
        // Three bills an hour back from now: 2,400 since 18 January, 300 more in December.
        db.transaction([&] {
            for (int i = 0; i < 2700; ++i) {
                // Totals run from 100 to 175 in steps of 12.5. These and the 25.5 below are exact
                // in binary, so the sums don't depend on the order in which rows are added.
                const double total = 100 + (i % 7) * 12.5;
                std::optional<double> paid;
                std::optional<double> due;
                // Four kinds of bill take turns: paid in full, part paid, unpaid with the amounts
                // recorded, and, for i % 4 == 3, neither amount recorded. Names go by i % 3, so
                // every kind occurs with and without "kum".
                if (i % 4 == 0)
                    paid = total, due = 0.0;
                else if (i % 4 == 1)
                    paid = 25.5, due = total - 25.5;
                else if (i % 4 == 2)
                    paid = 0.0, due = total;
                Invoice inv = bill(QStringLiteral("Y%1").arg(i), kNow.addSecs(-1200LL * (i + 1)), total, paid, due,
                                   i % 4 == 0 ? QStringLiteral("Paid") : QStringLiteral("Pending"));
                inv.clientName = i % 3 == 0 ? QStringLiteral("Kumar Stores %1").arg(i) : QStringLiteral("Ravi %1").arg(i);
                db.insertInvoice(inv);
            }
        });
        // Queries the current contents on each call, so the same lambda serves before and after
        // the changes. The outer COALESCE turns the NULL that SUM gives for no rows into 0.
        const auto plain = [&](const char *field) {
            const QString owed = QLatin1String(DatabaseHelper::kOwedSql);
            return db.rawQuery(QStringLiteral("SELECT COALESCE(SUM(COALESCE(paidAmount, 0)), 0) AS paid, "
                                              "COALESCE(SUM(%1), 0) AS due FROM invoices WHERE date >= '2024-01-01' "
                                              "AND (clientName LIKE '%kum%' OR clientPhone LIKE '%kum%' "
                                              "OR invoiceNumber LIKE '%kum%') AND %2")
                                   .arg(owed, condition))
                .first()
                .value(QLatin1String(field))
                .toDouble();
        };
        const double paid = plain("paid");
        const double due = plain("due");
        // The two are added because one alone may rightly be 0: unpaid bills have no paid sum,
        // fully paid ones no due sum.
        QVERIFY(paid + due > 0);
        DatabaseHelper::closeConnection();

        HistoryScreen *s = openHistory();
        s->choosePeriod(HistoryScreen::HistoryPeriod::year);
        s->chooseStatus(HistoryScreen::StatusFilter(status));
        QTest::keyClicks(s->searchField(), QStringLiteral("kum"));
        QTRY_VERIFY_WITH_TIMEOUT(!s->model()->records().isEmpty(), 30000);
        QCOMPARE(s->sumPaid(), paid);
        QCOMPARE(s->sumOutstanding(), due);

        // Kumar Stores 9 pays off what it still owed; a new bill of theirs owes all of its 180.
        const qint64 id = db.rawQuery(QStringLiteral("SELECT id FROM invoices WHERE invoiceNumber = 'Y9'"))
                              .first()
                              .value(QStringLiteral("id"))
                              .toLongLong();
        Invoice paidOff = *db.getInvoice(id);
        paidOff.paidAmount = paidOff.total;
        paidOff.dueAmount = 0.0;
        paidOff.status = QStringLiteral("Paid");
        // Both changes go through the provider so that the open screen can bring its sums up to
        // date without being reopened.
        invoices()->updateInvoice(paidOff);
        Invoice added = bill(QStringLiteral("Y-NEW"), kNow, 180, 0.0, 180.0);
        added.clientName = QStringLiteral("Kumar Stores");
        invoices()->addInvoice(added);
        // The changes must move at least one sum, or the waits below could pass on old figures.
        // Under "due", Y9 leaves and the new bill enters: paid falls by 25.5 and due changes by
        // 180 - 99.5 = +80.5. Under "paid", Y9 enters with its full 125.
        QVERIFY(plain("paid") != paid || plain("due") != due);
        QTRY_COMPARE_WITH_TIMEOUT(s->sumPaid(), plain("paid"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s->sumOutstanding(), plain("due"), 30000);
    }

    void dueSortOrdersByWhatIsOwed()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        db.insertInvoice(bill(QStringLiteral("BIG"), kNow.addSecs(-60), 1000, 990, 10));
        db.insertInvoice(bill(QStringLiteral("MID"), kNow.addSecs(-120), 300, 0, 300));
        // No due amount is stored, so 200 - 50 = 150 has to be derived, which places it between
        // MID with 300 and BIG with 10. Sorting by total would put BIG first.
        db.insertInvoice(bill(QStringLiteral("NONE"), kNow.addSecs(-180), 200, 50, std::nullopt));
        HistoryScreen *s = openHistory();
        for (QAction *a : s->sortMenu()->actions())
            if (a->text() == QStringLiteral("Due: high → low"))
                a->trigger();
        QTRY_COMPARE(rowNumbers(s), (strings({"MID", "NONE", "BIG"})));
        for (QAction *a : s->sortMenu()->actions())
            if (a->text() == QStringLiteral("Due: low → high"))
                a->trigger();
        QTRY_COMPARE(rowNumbers(s), (strings({"BIG", "NONE", "MID"})));
        // Entry 3, counted from 0, must carry the check mark after the low to high order was
        // chosen.
        QVERIFY(s->sortMenu()->actions().at(3)->isChecked());
    }

    void customRangeIncludesItsLastDay()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        // The three dates sit on the edges: the first moment of the first day, the middle of the
        // last day, and the first moment of the day after. Treating the end date as midnight would
        // lose IN2.
        db.insertInvoice(bill(QStringLiteral("IN1"), QDateTime(QDate(2024, 1, 5), QTime(0, 0)), 100, 0, 100));
        db.insertInvoice(bill(QStringLiteral("IN2"), QDateTime(QDate(2024, 1, 12), QTime(10, 0)), 100, 0, 100));
        db.insertInvoice(bill(QStringLiteral("OUT"), QDateTime(QDate(2024, 1, 13), QTime(0, 0)), 100, 0, 100));
        HistoryScreen *s = openHistory();
        QCOMPARE(s->model()->rowCount(), 3);
        // The range dialog takes this prepared answer, first and last day, so the answer has to be
        // set before the entry is activated.
        Dialogs::setNextAnswer(QVariantList{QDate(2024, 1, 5), QDate(2024, 1, 12)});
        const int custom = int(HistoryScreen::HistoryPeriod::custom);
        emit s->periodBox()->activated(custom);
        QTRY_COMPARE(rowNumbers(s), (strings({"IN2", "IN1"})));
        QCOMPARE(s->periodBox()->currentText(), QStringLiteral("Jan 5–Jan 12"));
        QCOMPARE(s->_shareSummary(),
                 QStringLiteral("History Summary (Jan 5, 2024–Jan 12, 2024)\nPaid: ₹0.00\nOutstanding: ₹200.00"));
        // Another period keeps the range's text on the custom entry.
        emit s->periodBox()->activated(int(HistoryScreen::HistoryPeriod::month));
        // All three bills are from January, so the month of March is empty.
        QTRY_COMPARE(s->model()->rowCount(), 0);
        QCOMPARE(s->bodyState(), QStringLiteral("empty"));
        QCOMPARE(s->periodBox()->itemText(custom), QStringLiteral("Jan 5–Jan 12"));
        QCOMPARE(s->periodBox()->currentIndex(), int(HistoryScreen::HistoryPeriod::month));
    }

    void dismissedRangeKeepsThePeriod()
    {
        DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("A"), kNow, 100, 0, 100));
        HistoryScreen *s = openHistory();
        // An empty variant stands for a dialog closed without a choice.
        Dialogs::setNextAnswer(QVariant());
        emit s->periodBox()->activated(int(HistoryScreen::HistoryPeriod::custom));
        // First waits until the dialog has taken its answer, then lets pending events run. A wrong
        // change of period would have happened by then, and the checks below would see it.
        QTRY_COMPARE(Dialogs::pendingAnswers(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(s->period(), HistoryScreen::HistoryPeriod::all);
        QCOMPARE(s->periodBox()->currentIndex(), 0);
        QCOMPARE(s->model()->rowCount(), 1);
    }

    void shareSendsTheSummary()
    {
        // The amounts are large enough to show the Indian grouping, where digits go in pairs above
        // the thousands: 1,23,456.50.
        DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("A"), kNow, 150000, 123456.5, 26543.5));
        HistoryScreen *s = openHistory();
        QTest::mouseClick(s->appBar()->findChild<QToolButton *>(QStringLiteral("shareSummary")), Qt::LeftButton);
        // The cast holds because init() installs a RecordingShare before every test.
        auto &share = static_cast<RecordingShare &>(Share::instance());
        QCOMPARE(share.calls.size(), 1);
        QCOMPARE(share.calls.first().text,
                 QStringLiteral("History Summary (All)\nPaid: ₹1,23,456.50\nOutstanding: ₹26,543.50"));
        QVERIFY(share.calls.first().subject.isEmpty());
        // Where it went is said; a refused share is said instead.
        QCOMPARE(SnackBar::visibleMessage(s), share.answer);
        // The first message is removed so that the error can show at once and doesn't have to
        // queue behind it. The count at the end confirms that nothing is left waiting.
        SnackBar::dismiss(s);
        share.failure = QStringLiteral("no clipboard available");
        QTest::mouseClick(s->appBar()->findChild<QToolButton *>(QStringLiteral("shareSummary")), Qt::LeftButton);
        QCOMPARE(SnackBar::visibleMessage(s), QStringLiteral("Error sharing summary: no clipboard available"));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QCOMPARE(SnackBar::queuedCount(s), 0);
    }

    void tapOpensTheBill()
    {
        DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("S1"), kNow, 100, 0, 100));
        Invoice memo = bill(QStringLiteral("CM1"), kNow.addSecs(-60), 100, 0, 100);
        // The bill type alone decides which screen a tap opens; the two bills are otherwise alike.
        // S1 is a minute newer, which makes it row 0 and the memo row 1.
        memo.billType = QStringLiteral("Cash Memo");
        DatabaseHelper::instance().insertInvoice(memo);
        HistoryScreen *s = openHistory();
        QCOMPARE(rowNumbers(s), (strings({"S1", "CM1"})));
        CardClicks::tap(s->view(), 0);
        InvoiceDetailScreen *d = nullptr;
        // The assignment is repeated on each poll, so the pointer is set as soon as the top screen
        // has the right type. The extra parentheses mark it as intended.
        QTRY_VERIFY((d = qobject_cast<InvoiceDetailScreen *>(nav()->top())));
        QCOMPARE(d->currentInvoice().invoiceNumber, QStringLiteral("S1"));
        nav()->pop();
        // A business type opens the business preview of the bill.
        CardClicks::tap(s->view(), 1);
        BusinessInvoicePreviewScreen *p = nullptr;
        QTRY_VERIFY((p = qobject_cast<BusinessInvoicePreviewScreen *>(nav()->top())));
        QCOMPARE(p->invoice().invoiceNo, QStringLiteral("CM1"));
    }

    void compactChangesOnlySizes()
    {
        DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("A"), kNow, 100, 0, 100));
        HistoryScreen *s = openHistory();
        const int tall = s->view()->cardRect(0).height();
        s->layoutMenu()->actions().at(0)->trigger();
        QTRY_VERIFY(s->isCompact());
        // Polled on its own, because the cards may be laid out again only after the compact flag
        // has changed.
        QTRY_VERIFY(s->view()->cardRect(0).height() < tall);
        QCOMPARE(rowNumbers(s), strings({"A"}));
        QVERIFY(s->layoutMenu()->actions().at(0)->isChecked());
    }

    void historyScreenshots()
    {
        for (int i = 1; i <= 12; ++i)
            DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("H%1").arg(i), kNow.addSecs(-3600 * i), 100 * i,
                                                          i % 3 ? 50.0 * i : 0, i % 3 ? 50.0 * i : 100.0 * i));
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            HistoryScreen *s = openHistory();
            QCoreApplication::processEvents();
            // Handling one layout request can post another for a nested widget, so a few rounds
            // are run before any geometry is measured.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            QVERIFY(s->isVisible());
            // Even the smallest window shows more than two whole rows under the summary.
            const QRect first = s->view()->cardRect(0);
            const QRect second = s->view()->cardRect(1);
            s->view()->listView()->scrollToTop();
            // The distance between two card tops includes the gap. With cards 80 px high and a 10
            // px gap, for example, the viewport would need 2 x 90 + 40 = 220 px.
            QVERIFY2(s->view()->listView()->viewport()->height() >= 2 * (second.top() - first.top()) + first.height() / 2,
                     qPrintable(QStringLiteral("%1 px for rows at %2x%3")
                                    .arg(s->view()->listView()->viewport()->height())
                                    .arg(size.width())
                                    .arg(size.height())));
            // Pictures are written only on request through the environment variable; the size
            // checks run either way.
            if (!qEnvironmentVariableIsEmpty("HISTORY_SHOTS"))
                window->grab().save(QStringLiteral("/tmp/history_%1.png").arg(size.width()));
            nav()->pop();
        }
    }

    // ---- Reports ----

    void inventoryFigures_data()
    {
        QTest::addColumn<bool>("track");
        QTest::addColumn<double>("stock");
        QTest::addColumn<QVariant>("alert");
        QTest::addColumn<int>("tracked");
        QTest::addColumn<int>("low");
        // Stock equal to the alert level already counts as low; one more, as in the next row,
        // doesn't.
        QTest::newRow("at alert") << true << 5.0 << QVariant(5) << 1 << 1;
        QTest::newRow("above alert") << true << 6.0 << QVariant(5) << 1 << 0;
        // An item with no stock and no alert level isn't counted as tracked, although its flag is
        // on. Setting an alert, as in the next row, brings it back in and makes it low.
        QTest::newRow("empty, no alert") << true << 0.0 << QVariant() << 0 << 0;
        QTest::newRow("empty with alert") << true << 0.0 << QVariant(2) << 1 << 1;
        QTest::newRow("not tracked") << false << 3.0 << QVariant(5) << 0 << 0;
    }

    void inventoryFigures()
    {
        QFETCH(bool, track);
        QFETCH(double, stock);
        QFETCH(QVariant, alert);
        QFETCH(int, tracked);
        QFETCH(int, low);
        Item item;
        item.id = QStringLiteral("i");
        item.description = QStringLiteral("Item");
        item.trackStock = track;
        item.stockQuantity = stock;
        item.price = 10;
        // Without this the alert stays unset, which is a different case from an alert of 0.
        if (alert.isValid())
            item.lowStockAlert = alert.toInt();
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(item));
        // Called without a screen: the figures are read from the store, so the item only has to be
        // inserted first.
        const ReportsScreen::Inventory inv = ReportsScreen::inventory();
        QCOMPARE(inv.tracked, tracked);
        QCOMPARE(inv.low, low);
        // At a price of 10, five pieces are worth 50. An item that isn't tracked adds nothing,
        // whatever its stock.
        QCOMPARE(inv.value, tracked ? 10 * stock : 0.0);
    }

    // The figures cover the whole catalogue, whatever page or search the item list holds.
    void inventoryIsTheWholeCatalogue()
    {
        for (int i = 0; i < 50; ++i) {
            Item item;
            // Two digits with a leading zero, so that the search "Item 1" below matches only Item
            // 10 to Item 19 and not Item 01.
            item.id = QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0'));
            item.description = QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'));
            item.price = 2;
            // Stock runs through 1 to 5, ten items each, so exactly ten sit at the alert level of
            // 1. The value is 2 x 10 x (1 + 2 + 3 + 4 + 5) = 300.
            item.stockQuantity = i % 5 + 1;
            item.lowStockAlert = 1;
            DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(item));
        }
        ItemProvider *items = tree->get<ItemProvider>();
        // Narrows the provider's list to ten items before the report opens. A report built from
        // that list would show 10 items and not 50.
        items->updateSearchQuery(QStringLiteral("Item 1"));
        ReportsScreen *s = openReports();
        const QVariantMap direct = DatabaseHelper::instance()
                                       .rawQuery(QStringLiteral("SELECT COUNT(*) AS n, SUM(price * stockQuantity) AS v FROM items"))
                                       .first();
        QTRY_COMPARE(s->figure(QStringLiteral("Total Items"))->text(), direct.value(QStringLiteral("n")).toString());
        QCOMPARE(s->figure(QStringLiteral("Value"))->text(), Money::screen(direct.value(QStringLiteral("v")).toDouble()));
        QCOMPARE(s->figure(QStringLiteral("Low Stock"))->text(), QStringLiteral("10")); // stock 1 at alert 1
        items->updateSearchQuery(QString());
    }

    void inventoryValueAndIcon()
    {
        Item a;
        a.id = QStringLiteral("a");
        a.description = QStringLiteral("A");
        a.price = 10;
        a.stockQuantity = 3;
        Item b = a;
        b.id = QStringLiteral("b");
        b.description = QStringLiteral("B");
        b.price = 2.5;
        b.stockQuantity = 4;
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(a));
        DatabaseHelper::instance().insertItem(ItemProvider::_itemToMap(b));
        ReportsScreen *s = openReports();
        // 10 x 3 + 2.5 x 4 = 40. Neither item has an alert level, so none is low and the icon
        // keeps its green.
        QTRY_COMPARE(s->figure(QStringLiteral("Value"))->text(), QStringLiteral("₹40.00"));
        QCOMPARE(s->figure(QStringLiteral("Total Items"))->text(), QStringLiteral("2"));
        QCOMPARE(s->figure(QStringLiteral("Low Stock"))->text(), QStringLiteral("0"));
        QCOMPARE(s->lowStockIcon()->property("color").toString(), QStringLiteral("#10b981"));
    }

    void emptyAccountShowsZeros()
    {
        ReportsScreen *s = openReports();
        QCOMPARE(s->figure(QStringLiteral("Total Sales"))->text(), QStringLiteral("₹0.00"));
        QCOMPARE(s->figure(QStringLiteral("Invoices"))->text(), QStringLiteral("0"));
        QCOMPARE(s->figure(QStringLiteral("Total Outstanding"))->text(), QStringLiteral("₹0.00"));
        // isVisibleTo asks whether the section would show if the screen did, so the result
        // reflects the section's own hidden state and not that of its parents.
        QVERIFY(!s->recentSection()->isVisibleTo(s));
    }

    void rangesCountEveryStoredBill_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QString>("count");
        // Bills: now (1), 7 days ago exactly (2), 7 days and a minute ago (4), 1 Feb (8),
        // last year (16), next month (32).
        QTest::newRow("today") << int(ReportsScreen::ReportRange::today) << "₹33.00" << "2";
        // 35 = 1 + 2 + 32. The week here reaches back seven times 24 hours from "now", to 8 March
        // 10:00, and includes that moment; the bill a minute older is out. The week in History
        // starts at midnight on 9 March instead.
        QTest::newRow("week") << int(ReportsScreen::ReportRange::week) << "₹35.00" << "3";
        QTest::newRow("month") << int(ReportsScreen::ReportRange::month) << "₹39.00" << "4";
        QTest::newRow("year") << int(ReportsScreen::ReportRange::year) << "₹47.00" << "5";
        QTest::newRow("all") << int(ReportsScreen::ReportRange::all) << "₹63.00" << "6";
    }

    void rangesCountEveryStoredBill()
    {
        QFETCH(int, range);
        QFETCH(QString, sales);
        QFETCH(QString, count);
        DatabaseHelper &db = DatabaseHelper::instance();
        db.insertInvoice(bill(QStringLiteral("R1"), kNow, 1, 0, 1));
        db.insertInvoice(bill(QStringLiteral("R2"), kNow.addDays(-7), 2, 0, 2));
        db.insertInvoice(bill(QStringLiteral("R4"), kNow.addDays(-7).addSecs(-60), 4, 0, 4));
        db.insertInvoice(bill(QStringLiteral("R8"), QDateTime(QDate(2024, 2, 1), QTime(9, 0)), 8, 0, 8));
        db.insertInvoice(bill(QStringLiteral("R16"), QDateTime(QDate(2023, 6, 1), QTime(9, 0)), 16, 0, 16));
        db.insertInvoice(bill(QStringLiteral("R32"), QDateTime(QDate(2024, 4, 2), QTime(9, 0)), 32, 0, 32));
        ReportsScreen *s = openReports();
        s->chooseRange(ReportsScreen::ReportRange(range));
        QTRY_COMPARE(s->figure(QStringLiteral("Total Sales"))->text(), sales);
        QCOMPARE(s->figure(QStringLiteral("Invoices"))->text(), count);
        // Dues are all-time whatever the range.
        QCOMPARE(s->figure(QStringLiteral("Total Outstanding"))->text(), QStringLiteral("₹63.00"));
    }

    void recentActivityListsFiveNewest()
    {
        DatabaseHelper &db = DatabaseHelper::instance();
        // Seven bills ten minutes apart, N1 being the newest, so N6 and N7 fall off the list of
        // five.
        for (int i = 1; i <= 7; ++i) {
            Invoice inv = bill(QStringLiteral("N%1").arg(i), kNow.addSecs(-600 * i), 10, 0, 10);
            // A bill without a client name keeps its place in the list and is shown under a
            // substitute name.
            if (i == 2)
                inv.clientName.clear();
            db.insertInvoice(inv);
        }
        ReportsScreen *s = openReports();
        QTRY_COMPARE(s->recentNames(), (strings({"Client N1", "Unknown Client", "Client N3", "Client N4",
                                                    "Client N5"})));
    }

    void reportsScreenshots()
    {
        for (int i = 1; i <= 6; ++i)
            DatabaseHelper::instance().insertInvoice(bill(QStringLiteral("S%1").arg(i), kNow.addSecs(-3600 * i), 250 * i,
                                                          0, 100 * i));
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            window->resize(size);
            ReportsScreen *s = openReports();
            QCoreApplication::processEvents();
            // Several rounds for the same reason as in the history screenshots: nested layouts
            // settle one after another.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            QVERIFY(s->isVisible());
            if (!qEnvironmentVariableIsEmpty("REPORTS_SHOTS"))
                window->grab().save(QStringLiteral("/tmp/reports_%1.png").arg(size.width()));
            // The screen is removed so that the next size is tested with one opened at that size.
            nav()->pop();
        }
    }
};

// As the Q_OBJECT class is defined in this source, its .moc is included at the very end, after the
// namespace closes.
TAMRIVO_TEST_MAIN(TestHistoryReports)
} // namespace tst_history_reports
#include "tst_history_reports.moc"
