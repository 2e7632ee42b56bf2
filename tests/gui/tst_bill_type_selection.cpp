/*
 * Drives the bill type picker and checks what it answers, how it orders and stores favourites, and
 * how it lays out its tiles. Most cases call open(), which pushes the picker over a home page and
 * starts a coroutine that writes its result into a shared slot; they then click tiles or hearts
 * and compare the slot, the tile order, the stored favourites and the recorded sync calls. The
 * environment and the sync recorder are made anew around each case. The layout cases show the
 * screen alone or call its column rule directly.
 */
#include "waits.h"
#include "widgets/snack_bar.h"

#include "recording_sync.h"
#include "test_env.h"
#include "screens/billing/bill_type_selection_screen.h"
#include "services/storage/account_storage.h"
#include "widgets/navigator.h"
#include "widgets/root_window.h"
#include "test_main.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace tst_bill_type_selection {

// The picker pushed over a home page, as the home screen pushes it and awaits its answer.
class TestBillTypeSelection : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<RecordingSync> sync;

    // The outer optional is empty until the picker closes; once filled, an invalid QVariant means
    // it closed without a choice. The slot is shared because the coroutine writes to it after this
    // struct has left open().
    struct Opened {
        std::unique_ptr<RootWindow> window;
        BillTypeSelectionScreen *screen = nullptr;
        std::shared_ptr<std::optional<QVariant>> answer = std::make_shared<std::optional<QVariant>>();
    };

    // Parameters are taken by value, so the coroutine frame keeps its own hold on the slot. A
    // QCoro task starts at once and carries on after its Task object is dropped, which lets open()
    // discard the returned task.
    static QCoro::Task<> awaitAnswer(Navigator *nav, QWidget *screen, std::shared_ptr<std::optional<QVariant>> out)
    {
        const QVariant v = co_await nav->pushForResult(screen);
        *out = v;
    }

    // The default width lies above the 700 pixel limit of the narrow layout. The picker is on show
    // when this returns, but its answer comes only after a later click.
    Opened open(int width = 1000)
    {
        Opened o;
        o.window = std::make_unique<RootWindow>(new QLabel(QStringLiteral("home")));
        o.window->resize(width, 800);
        o.window->show();
        o.screen = new BillTypeSelectionScreen;
        awaitAnswer(o.window->navigator(), o.screen, o.answer);
        return o;
    }

    static QStringList shownOrder(BillTypeSelectionScreen *s)
    {
        QStringList names;
        for (BillTypeTile *t : s->tiles())
            names << t->entry().name;
        return names;
    }

    // Tiles placed left to right, top to bottom, as a person reads the grid.
    static QStringList placedOrder(BillTypeSelectionScreen *s)
    {
        QList<BillTypeTile *> tiles = s->tiles();
        // Rows decide first, then the place within the row: a tile at x 240, y 0 comes before one
        // at x 0, y 300.
        std::sort(tiles.begin(), tiles.end(), [](BillTypeTile *a, BillTypeTile *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        QStringList names;
        for (BillTypeTile *t : tiles)
            names << t->entry().name;
        return names;
    }

    static void clickHeart(BillTypeTile *tile)
    {
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->heartRect().center().toPoint());
    }

    static QStringList tableOrder()
    {
        QStringList names;
        for (const auto &e : BillTypeSelectionScreen::billTypes())
            names << e.name;
        return names;
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sync = std::make_unique<RecordingSync>();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(), so the recorder goes while the environment it
        // was made in still stands.
        sync.reset();
        env.reset();
    }

    // Tax Invoice, Bill of Supply and Cash Memo answer with an upper-case key; the other five
    // answer with the name on the tile.
    void answersKeyOrName_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("answer");
        QTest::newRow("fast bill") << "Fast Bill" << "Fast Bill";
        QTest::newRow("gst bill") << "GST Bill" << "GST Bill";
        QTest::newRow("tax invoice") << "Tax Invoice" << "TAX INVOICE";
        QTest::newRow("bill of supply") << "Bill of Supply" << "BILL OF SUPPLY";
        QTest::newRow("cash memo") << "Cash Memo" << "CASH MEMO";
        QTest::newRow("school") << "School" << "School";
        QTest::newRow("house rent") << "House Rent" << "House Rent";
        QTest::newRow("other business") << "Other Business" << "Other Business";
    }

    void answersKeyOrName()
    {
        QFETCH(QString, tile);
        QFETCH(QString, answer);
        Opened o = open();
        BillTypeTile *t = o.screen->tile(tile);
        QVERIFY(t);
        // Low in the middle of the tile, away from the heart, since a click on the heart marks a
        // favourite and leaves the picker open.
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(t->width() / 2, t->height() - 20));
        QTRY_VERIFY(o.answer->has_value());
        QCOMPARE(o.answer->value().toString(), answer);
        QCOMPARE(o.window->navigator()->depth(), 1);
        QVERIFY(sync->calls().isEmpty()); // choosing saves nothing
    }

    void backGivesNoAnswer()
    {
        Opened o = open();
        auto *back = o.screen->findChild<QToolButton *>(QStringLiteral("backButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(o.answer->has_value());
        QVERIFY(!o.answer->value().isValid());
    }

    void favouritesLeadInTableOrderAndPersist()
    {
        Opened o = open();
        QCOMPARE(shownOrder(o.screen), tableOrder());

        // Marked in the reverse of their table order: the tiles must come out as Tax Invoice,
        // School, House Rent while storage keeps House Rent, School, Tax Invoice.
        clickHeart(o.screen->tile(QStringLiteral("House Rent")));
        clickHeart(o.screen->tile(QStringLiteral("School")));
        clickHeart(o.screen->tile(QStringLiteral("Tax Invoice")));
        QVERIFY(!o.answer->has_value()); // the heart never closes the screen

        const QStringList expectedFront = {QStringLiteral("Tax Invoice"), QStringLiteral("School"),
                                           QStringLiteral("House Rent")};
        QCOMPARE(shownOrder(o.screen).mid(0, 3), expectedFront);
        // The list and the grid are compared separately, as a reordered list alone would not move
        // the tiles on the screen.
        QCOMPARE(placedOrder(o.screen).mid(0, 3), expectedFront);
        QCOMPARE(shownOrder(o.screen).at(3), QStringLiteral("Fast Bill"));
        QVERIFY(o.screen->tile(QStringLiteral("School"))->isFavorite());
        QCOMPARE(o.screen->tile(QStringLiteral("School"))->borderColor(), QColor(0xEF, 0x44, 0x44));
        // The file keeps the order they were marked in, names not keys.
        QCOMPARE(AccountStorage::getFavoriteBillTypes(),
                 QStringList({QStringLiteral("House Rent"), QStringLiteral("School"), QStringLiteral("Tax Invoice")}));
        // One call for each heart click, three so far; the unfavouriting below adds the fourth.
        QCOMPARE(sync->calls(), QStringList(3, QStringLiteral("markDirty:profile")));

        // Unfavouriting rewrites the file without the name.
        clickHeart(o.screen->tile(QStringLiteral("School")));
        QCOMPARE(AccountStorage::getFavoriteBillTypes(),
                 QStringList({QStringLiteral("House Rent"), QStringLiteral("Tax Invoice")}));
        QCOMPARE(sync->calls().size(), 4);

        // A new picker shows the stored favourites first.
        Opened again = open();
        QCOMPARE(shownOrder(again.screen).mid(0, 2),
                 QStringList({QStringLiteral("Tax Invoice"), QStringLiteral("House Rent")}));
    }

    // A favourite that cannot be written is said; the heart keeps its state while the screen is open.
    void unsavedFavouriteIsSaid()
    {
        Opened o = open();
        // A folder where the file should be: it cannot be written.
        const QString file = QDir(AccountStorage::baseDir()).filePath(QStringLiteral("favorite_bill_types.json"));
        // mkpath() cannot make a folder where a file stands, so a file of that name goes first.
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file + QStringLiteral("/x")));
        // Has to be set before the click that logs the message; Qt Test also fails the case if the
        // message never comes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error saving favorite bill types: ")));
        clickHeart(o.screen->tile(QStringLiteral("School")));
        QVERIFY(SnackBar::lastMessage().startsWith(QStringLiteral("Error saving favorite bill types: ")));
        QCOMPARE(SnackBar::lastKind(), SnackBar::Kind::Error);
        QVERIFY(o.screen->tile(QStringLiteral("School"))->isFavorite());
        // The flag goes before the file: a write that fails sends the unchanged profile at most.
        QCOMPARE(sync->calls(), QStringList{QStringLiteral("markDirty:profile")});
    }

    void storedFavourites_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("front");
        QTest::newRow("none") << "[]" << QStringList();
        QTest::newRow("not json") << "{oops" << QStringList();
        QTest::newRow("unknown names") << R"(["Bakery","Hotel"])" << QStringList{QStringLiteral("Hotel")};
    }

    void storedFavourites()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, front);
        AccountStorage::writeJson(AccountStorage::kFavoriteBillTypesFile, file);
        Opened o = open();
        QStringList expected = front;
        // Favourites first, then the rest of the table without them: in the Hotel row, Hotel leads
        // and does not appear a second time.
        for (const QString &name : tableOrder()) {
            if (!front.contains(name))
                expected << name;
        }
        QCOMPARE(shownOrder(o.screen), expected);
    }

    void unknownStoredNamesAreWrittenBack()
    {
        // A stored name without a tile must survive a rewrite: the click adds Hotel after Bakery
        // and does not drop the name the picker cannot show.
        AccountStorage::setFavoriteBillTypes({QStringLiteral("Bakery")});
        Opened o = open();
        clickHeart(o.screen->tile(QStringLiteral("Hotel")));
        QCOMPARE(AccountStorage::getFavoriteBillTypes(), QStringList({QStringLiteral("Bakery"), QStringLiteral("Hotel")}));
    }

    void everyTypeFavouriteKeepsTableOrder()
    {
        AccountStorage::setFavoriteBillTypes(tableOrder());
        Opened o = open();
        QCOMPARE(shownOrder(o.screen), tableOrder());
    }

    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        // Narrow: (700 - 40) / (220 + 16) -> 3 columns; wide: (701 - 80) / (320 + 24) -> 2.
        QTest::newRow("700 is narrow") << 700 << false << 3 << 0.95;
        QTest::newRow("701 is wide") << 701 << true << 2 << 1.2;
        // (360 - 40) / 236 is about 1.4, rounded up to 2.
        QTest::newRow("phone") << 360 << false << 2 << 0.95;
        // (1400 - 80) / 344 is about 3.8, rounded up to 4.
        QTest::newRow("desktop") << 1400 << true << 4 << 1.2;
    }

    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        BillTypeSelectionScreen screen;
        screen.resize(width, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen, Waits::kLimitMs));
        QCOMPARE(screen.isWide(), wide);
        QList<BillTypeTile *> tiles = screen.tiles();
        // Tiles level with the first one make up the first row, so their number is the column
        // count.
        const int firstRowY = tiles.first()->y();
        int perRow = 0;
        for (BillTypeTile *t : tiles)
            perRow += t->y() == firstRowY ? 1 : 0;
        QCOMPARE(perRow, columns);
        QVERIFY(tiles.first()->isWide() == wide);
        // Whole-pixel sizes cannot hit the ratio exactly, hence the tolerance: 209 by 220 gives
        // 0.95.
        QVERIFY(qAbs(double(tiles.first()->width()) / tiles.first()->height() - aspect) < 0.02);
    }

    void columnRule_data()
    {
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("columns");
        QTest::newRow("empty") << 0 << 220 << 16 << 1;
        QTest::newRow("exactly one") << 236 << 220 << 16 << 1;
        // The division by tile plus spacing rounds up: 236 / 236 is 1, and 237 / 236 is already 2.
        QTest::newRow("one more pixel") << 237 << 220 << 16 << 2;
        QTest::newRow("wide") << 1320 << 320 << 24 << 4;
    }

    void columnRule()
    {
        QFETCH(int, inner);
        QFETCH(int, tile);
        QFETCH(int, spacing);
        QFETCH(int, columns);
        QCOMPARE(BillTypeSelectionScreen::columnsFor(inner, tile, spacing), columns);
    }
};

TAMRIVO_TEST_MAIN(TestBillTypeSelection)
} // namespace tst_bill_type_selection
#include "tst_bill_type_selection.moc"
