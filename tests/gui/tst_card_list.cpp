/*
 * Runs a paged list model and the card view on top of it against an in-memory store that counts
 * its reads and can be told to fail. A test changes the store, asks the model to reload, refresh
 * or fetch more, then checks the rows, the signals sent and how many reads it took. The view tests
 * go on to real clicks, scrolling and layout in a shown window, with small delegates whose card
 * sizes are easy to add up. The last tests compare the card painter's text widths, cuts and pixels
 * with what plain Qt gives. The model reads through a closure that points into the store, so the
 * store has to outlive the model.
 */
#include "waits.h"

#include "test_env.h"
#include "platform/app_error.h"
#include "widgets/card_list_view.h"
#include "widgets/card_painter.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"
#include "test_main.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tst_card_list {

namespace {

// The id serves as the model's key and the name as the part that can change while the row stays
// the same row.
struct Row {
    QString id;
    QString name;
};

// Numbers are padded to three digits, so rows(45) runs from r000 to r044 and the ids sort as text
// in the order of their numbers. Up to 1000 rows keep ids of one length.
QList<Row> rows(int n, const QString &prefix = QStringLiteral("r"))
{
    QList<Row> out;
    for (int k = 0; k < n; ++k)
        out.append({QStringLiteral("%1%2").arg(prefix).arg(k, 3, 10, QLatin1Char('0')), QStringLiteral("Name %1").arg(k)});
    return out;
}

QStringList ids(const QList<Row> &list)
{
    QStringList out;
    for (const Row &r : list)
        out << r.id;
    return out;
}

// A store read in pages the way the screens read the database.
struct Store {
    QList<Row> rows;
    // Counts the attempts, so a read that throws is counted too.
    int reads = 0;
    bool failNext = false;

    // The closure holds this, not a copy: a test edits rows and the next read sees the edit. It
    // pages by offset alone and ignores the row passed along. mid() gives a short list near the
    // end and an empty one past it, so with 45 rows a read at offset 40 returns 5.
    RecordListModel<Row>::Fetch fetch()
    {
        return [this](int offset, const Row *, int limit) {
            ++reads;
            if (failNext) {
                // Cleared before the throw, so exactly one read fails and the next one works.
                failNext = false;
                throw AppError(QStringLiteral("disk I/O error"));
            }
            return rows.mid(offset, limit);
        };
    }

    // Reading rows again by key, as the screens read records by id.
    int keyReads = 0;
    // Counts the keys asked for, whether or not a row is found for them. Together with keyReads it
    // shows the size of a batch.
    int keysRead = 0;
    // Unlike failNext this stays set, so key reads go on failing until a test clears it.
    bool failKeys = false;
    // Rows come back in store order, not in the order of the keys, and a key with no row is left
    // out without an error. The caller therefore has to match results by id and cope with fewer
    // rows than it asked for.
    RecordListModel<Row>::ReadKeys byKeys()
    {
        return [this](const QStringList &keys) {
            ++keyReads;
            keysRead += int(keys.size());
            if (failKeys)
                throw AppError(QStringLiteral("disk I/O error"));
            QList<Row> out;
            for (const Row &r : std::as_const(rows)) {
                if (keys.contains(r.id))
                    out.append(r);
            }
            return out;
        };
    }
};

// Wires a model to the store without calling reload(), so the first page is up to the test. The
// store is taken by reference and must be declared before the model, which then goes first when
// the test ends.
std::unique_ptr<RecordListModel<Row>> modelOver(Store &store, int pageSize = 20)
{
    auto model = std::make_unique<RecordListModel<Row>>([](const Row &r) { return r.id; }, pageSize);
    model->setFetch(store.fetch());
    return model;
}

// Cards 50 px high with a 24 px "more" button at the right end.
class PlainDelegate : public CardDelegate {
public:
    // One fixed height lets the tests work out list heights: 20 rows need at least 20 * 50 = 1000
    // px.
    int cardHeight(const QModelIndex &, int) const override { return 50; }
    void paintCard(QPainter *p, const QRect &card, const QModelIndex &index, bool) const override
    {
        p->drawText(card, RecordListModel<Row>::recordOf(index).name);
    }
    // The zone starts 30 px left of the card's right edge. Its top offset of 13 centres 24 px in a
    // 50 px card, (50 - 24) / 2. Any other zone name gets a null rectangle, which contains no
    // point.
    QRect zoneRect(const QRect &card, const QModelIndex &, const QString &zone) const override
    {
        return zone == QLatin1String("more") ? QRect(card.right() - 30, card.top() + 13, 24, 24) : QRect();
    }
    // Asks zoneRect() instead of repeating the numbers, so the area that is hit cannot drift from
    // the area that is reported.
    QString zoneAt(const QRect &card, const QModelIndex &index, const QPoint &pos) const override
    {
        return zoneRect(card, index, QStringLiteral("more")).contains(pos) ? QStringLiteral("more") : QString();
    }
};

// Cards whose height follows the record and the form the delegate is in.
class TallerDelegate : public PlainDelegate {
public:
    // A test changes this directly and then has the view repaint; the delegate itself tells nobody
    // of the change.
    int form = 0;
    // The last digit of the id sets the height: r007 is 40 + 7 * 3 = 61 px in form 0 and 66 px in
    // form 1. The record is needed for this, so measuring a row costs a read if its record is no
    // longer held.
    int cardHeight(const QModelIndex &index, int) const override
    {
        return 40 + RecordListModel<Row>::recordOf(index).id.right(1).toInt() * 3 + form * 5;
    }
    // Gives the view the value that marks heights measured earlier as out of date.
    int cardForm() const override { return form; }
};

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills a table, and the slot of
// the same name without the ending runs once for each row of it.
class TestCardList : public QObject {
    Q_OBJECT

private slots:
    void pagesAreReadOnDemand()
    {
        Store store{rows(45)};
        auto model = modelOver(store);
        // Before the first read the model cannot know the store's size, so it has to say that more
        // may come.
        QVERIFY(model->canFetchMore());
        model->reload();
        QCOMPARE(model->rowCount(), 20);
        QVERIFY(model->hasMore());
        // Made after reload(), so it counts the two fetchMore() calls only: one rowsInserted for
        // the 20 rows and one for the last 5.
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        model->fetchMore();
        QCOMPARE(model->rowCount(), 40);
        model->fetchMore();
        QCOMPARE(model->rowCount(), 45);
        QVERIFY(!model->canFetchMore());
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(ids(model->records()), ids(store.rows));
        // Nothing more to read: no query.
        const int reads = store.reads;
        model->fetchMore();
        QCOMPARE(store.reads, reads);
    }

    void aChangeKeepsTheOtherRowsInPlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        // The span read again is as long as the loaded one: a row added pushes the last one out,
        // a row deleted lets the next one in.
        QTest::newRow("added on top") << "add-top" << 1 << 1;
        // With 20 rows loaded, r005 goes and r020 moves up into the span, so one row leaves and
        // one arrives.
        QTest::newRow("deleted in the middle") << "delete-middle" << 1 << 1;
        QTest::newRow("renamed in place") << "rename" << 0 << 0;
        // The loaded set stays the same here; the move itself counts as one removal and one
        // insertion.
        QTest::newRow("moved to the top") << "move-top" << 1 << 1;
        // Index 19 is the edge of the span: r019 goes and r020 takes its place.
        QTest::newRow("last loaded row deleted") << "delete-last" << 1 << 1;
    }
    void aChangeKeepsTheOtherRowsInPlace()
    {
        QFETCH(QString, change);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        Store store{rows(30)};
        auto model = modelOver(store, 10);
        model->reload();
        model->fetchMore(); // 20 rows loaded
        // No case touches this row itself, though its position may shift: r015 ends at row 16
        // after a row is added on top and at 14 after one is deleted above it. A persistent index
        // follows such shifts only if the model reports its changes row by row.
        const QPersistentModelIndex kept = model->index(15);
        const QString keptId = model->keyAt(15);
        if (change == QLatin1String("add-top"))
            store.rows.prepend({QStringLiteral("new"), QStringLiteral("New")});
        else if (change == QLatin1String("delete-middle"))
            store.rows.removeAt(5);
        else if (change == QLatin1String("rename"))
            store.rows[3].name = QStringLiteral("Renamed");
        else if (change == QLatin1String("move-top"))
            store.rows.move(10, 0);
        else if (change == QLatin1String("delete-last"))
            store.rows.removeAt(19);

        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removedSpy(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertedSpy(model.get(), &QAbstractItemModel::rowsInserted);
        // The two loaded pages are to be read again as one span, so refresh() may add just one
        // read.
        const int readsBefore = store.reads;
        model->refresh();
        QCOMPARE(store.reads, readsBefore + 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(ids(model->records()), ids(store.rows.mid(0, 20)));
        int removedRows = 0;
        // The signal carries parent, first and last, with last included, hence the + 1: first 5
        // and last 5 is one row. Summing makes the check independent of how the model groups its
        // signals.
        for (const auto &args : removedSpy)
            removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
        int insertedRows = 0;
        for (const auto &args : insertedSpy)
            insertedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
        QCOMPARE(removedRows, removed);
        QCOMPARE(insertedRows, inserted);
        QVERIFY(kept.isValid());
        QCOMPARE(model->keyAt(kept.row()), keptId);
        // In the rename case no row comes or goes, so this is the check that the new name reached
        // the model.
        QCOMPARE(model->at(3).name, store.rows.at(3).name);
    }

    void aFailedReadKeepsWhatIsShown()
    {
        Store store{rows(30)};
        auto model = modelOver(store);
        model->reload();
        QSignalSpy failed(model.get(), &PagedListModel::failed);
        // The failure falls on the second page: the 20 rows already shown have to stay, and
        // fetching must remain possible for another try.
        store.failNext = true;
        model->fetchMore();
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("disk I/O error"));
        QVERIFY(model->canFetchMore());
        // A reload starts from the top, yet the old rows may be dropped only once the new ones
        // have been read.
        store.failNext = true;
        model->reload();
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(model->lastError(), QStringLiteral("disk I/O error"));
        // The next read that works clears the error.
        model->fetchMore();
        QCOMPARE(model->rowCount(), 30);
        QVERIFY(model->lastError().isEmpty());
    }

    void aRecordThatMovedIntoTheLoadedPagesIsNotShownTwice()
    {
        Store store{rows(40)};
        auto model = modelOver(store);
        model->reload();
        // The 25th record is renamed so that it now sorts first; offsets shift by one.
        store.rows.move(24, 0);
        model->fetchMore();
        QStringList seen = ids(model->records());
        seen.removeDuplicates();
        QCOMPARE(seen.size(), model->rowCount());
    }

    void theViewLoadsPagesAndTellsTapsFromControls()
    {
        Store store{rows(45)};
        auto model = modelOver(store);
        CardListView view;
        view.resize(400, 300);
        view.setDelegate(new PlainDelegate);
        auto *empty = new QLabel(QStringLiteral("Nothing here"));
        view.setEmptyState(empty);
        view.setModel(model.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The view was shown over a model with no rows; the first page has to make it swap the
        // empty state for the cards.
        model->reload();
        QTRY_VERIFY(!view.showsEmptyState());

        QSignalSpy tapped(&view, &CardListView::tapped);
        QSignalSpy zone(&view, &CardListView::zoneClicked);
        QSignalSpy held(&view, &CardListView::longPressed);
        QWidget *viewport = view.listView()->viewport();
        // Card and zone rectangles are used as click positions on the viewport, so they must be in
        // viewport coordinates, not those of the view.
        const QRect card = view.cardRect(2);
        QVERIFY(!card.isEmpty());
        // A point 20 px in from the top left is far from the zone at the right end, so this has to
        // count as a tap on the card.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, card.topLeft() + QPoint(20, 20));
        QCOMPARE(tapped.count(), 1);
        QCOMPARE(tapped.at(0).at(0).toModelIndex().row(), 2);
        // The zone lies inside the card, so the same click could count as both; the tap count must
        // stay at 1.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, view.zoneRect(3, QStringLiteral("more")).center());
        QCOMPARE(tapped.count(), 1);
        QCOMPARE(zone.count(), 1);
        QCOMPARE(zone.at(0).at(0).toModelIndex().row(), 3);
        QCOMPARE(zone.at(0).at(1).toString(), QStringLiteral("more"));
        // A right click is the mouse's way to a long press: it raises held at once and leaves the
        // taps alone.
        QTest::mouseClick(viewport, Qt::RightButton, {}, view.cardRect(4).center());
        QCOMPARE(held.count(), 1);
        QCOMPARE(tapped.count(), 1);
        // A press held for half a second is a long press, and no tap follows its release.
        const QPoint middle = view.cardRect(1).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, middle);
        // Keeps the event loop running while the button is down, so the view's own timing can
        // fire. The wait ends when the second long press is counted.
        QTRY_COMPARE(held.count(), 2);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, middle);
        QCOMPARE(tapped.count(), 1);

        // Scrolling to the end reads the next pages, never a rebuild.
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        int lastMaximum = 0;
        const int readsBefore = store.reads;
        // Two rounds are enough for 45 rows: the first must reach 40, and the second ends at 45
        // because nothing is left to fetch. The bound of three stops the loop if the model never
        // runs out.
        for (int k = 0; k < 3 && model->canFetchMore(); ++k) {
            QScrollBar *bar = view.listView()->verticalScrollBar();
            // The rows read last are laid out before the next scroll to the end.
            QTRY_VERIFY(bar->maximum() > lastMaximum);
            lastMaximum = bar->maximum();
            bar->setValue(bar->maximum());
            QTRY_VERIFY(model->rowCount() >= 20 * (k + 2) || !model->canFetchMore());
        }
        QCOMPARE(model->rowCount(), 45);
        QCOMPARE(reset.count(), 0);
        // One scroll to the end reads one page, not the next ones behind it.
        QCOMPARE(store.reads, readsBefore + 2);

        store.rows.clear();
        // Emptying goes through reload() and refilling through refresh(), so the empty state has
        // to follow the row count on both paths.
        model->reload();
        QTRY_VERIFY(view.showsEmptyState());
        store.rows = rows(3);
        model->refresh();
        QTRY_VERIFY(!view.showsEmptyState());
    }

    // A view as tall as its cards, inside a page that scrolls: it shows every row it holds and
    // reads no page by itself; the page reads the next one.
    void aViewThatFitsItsCardsReadsNoPageByItself()
    {
        Store store{rows(45)};
        auto model = modelOver(store);
        model->reload();
        CardListView view;
        view.setDelegate(new PlainDelegate);
        view.setModel(model.get());
        view.setFitContent(true);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Taken once the window is up, so reads caused by merely showing and laying out the view
        // afterwards would stand out.
        const int reads = store.reads;
        // Item views fetch from layout and timer events, so several rounds of events give an
        // unwanted fetch the chance to happen.
        for (int k = 0; k < 10; ++k)
            QCoreApplication::processEvents();
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(store.reads, reads);
        // The two answers differ on purpose: an item view asks canFetchMore() before it fetches,
        // so a no keeps it quiet, while hasMore() still tells the page that rows remain. A direct
        // fetchMore() works all the same.
        QVERIFY(!model->canFetchMore());
        QVERIFY(model->hasMore());
        QTRY_VERIFY(view.height() >= 20 * 50);
        model->fetchMore();
        QCOMPARE(model->rowCount(), 40);
        QTRY_VERIFY(view.height() >= 40 * 50);
        // The view has grown to hold all its cards, so its own scroll bar has no range and the
        // page does the scrolling.
        QCOMPARE(view.listView()->verticalScrollBar()->maximum(), 0);
    }

    // Rows far from the last one asked for keep their key only; their records are read again,
    // a page at a time, when asked for, and stay what the store holds.
    void farRowsKeepOnlyTheirKeys()
    {
        Store store{rows(1000)};
        auto model = modelOver(store);
        // The second argument is the bound on held records that the heldCount() checks below wait
        // for.
        model->setReadByKeys(store.byKeys(), 60);
        model->reload();
        // Reads 25 pages of 20, far more records than the bound allows to be held.
        while (model->rowCount() < 500)
            model->fetchMore();
        QTRY_VERIFY(model->heldCount() <= 60);
        QVERIFY(model->holds(499));
        QVERIFY(!model->holds(3));
        QCOMPARE(model->keyAt(3), store.rows.at(3).id);

        // Asking for one row brings in its whole page: a single key read with 20 keys, for rows 0
        // to 19. Row 19 is then held and row 20 is not.
        QCOMPARE(model->at(3).name, store.rows.at(3).name);
        QCOMPARE(store.keyReads, 1);
        QCOMPARE(store.keysRead, 20);
        QVERIFY(model->holds(19));
        QVERIFY(!model->holds(20));
        // The last row keeps its record: the next page is read after it.
        model->fetchMore();
        QCOMPARE(ids(model->records()), ids(store.rows.mid(0, 520)));
        QTRY_VERIFY(model->heldCount() <= 60);

        // A change seen by a refresh reaches a row whose record was let go.
        QVERIFY(!model->holds(5));
        store.rows[5].name = QStringLiteral("Renamed");
        model->refresh();
        // The row was not held when the refresh ran, so the new name has to come from a fresh read
        // and not from a record kept from before.
        QCOMPARE(model->at(5).name, QStringLiteral("Renamed"));

        // A record gone while let go: a blank card until the list is read again, then its row goes.
        model->at(400);
        QTRY_VERIFY(!model->holds(7));
        store.rows.removeAt(7);
        // The store has no row for the key r007 any more, so at() must give an empty record rather
        // than fail or return a neighbour.
        QVERIFY(model->at(7).id.isEmpty());
        // Once the list has been read again, r008 stands at row 7 and the span is filled up to 520
        // rows from below.
        QTRY_COMPARE(model->keyAt(7), store.rows.at(7).id);
        QCOMPARE(ids(model->records()), ids(store.rows.mid(0, 520)));

        // A failed read: blank cards and the failure said, nothing lost.
        QTRY_VERIFY(!model->holds(300));
        QSignalSpy failed(model.get(), &PagedListModel::failed);
        store.failKeys = true;
        QVERIFY(model->at(300).id.isEmpty());
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(model->rowCount(), 520);
    }

    // A layout of the whole list (a new width, a selection shown) reads no record again: rows let
    // go keep their height at that width and form; another form measures them again.
    void aLayoutReadsNoRecordLetGo()
    {
        Store store{rows(300)};
        auto model = modelOver(store);
        model->setReadByKeys(store.byKeys(), 60);
        CardListView view;
        auto *delegate = new TallerDelegate;
        view.setDelegate(delegate);
        view.setModel(model.get());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        model->reload();
        while (model->rowCount() < 300)
            model->fetchMore();
        QScrollBar *bar = view.listView()->verticalScrollBar();
        // Ten rows in a run add up to 10 * 40 + 3 * 45 = 535 px, so the 300 cards come to 16050
        // px.
        int expected = 0;
        for (const Row &r : std::as_const(store.rows))
            expected += 40 + r.id.right(1).toInt() * 3;
        // The scroll range is the content less the viewport, which is at most 300 px high here;
        // 400 leaves some slack. Passing it means that all the rows have been laid out.
        QTRY_VERIFY(bar->maximum() > expected - 400);
        const int maximum = bar->maximum();
        QTRY_VERIFY(model->heldCount() <= 60);
        // Taken after the surplus records are gone, so a layout that needed them would have to
        // raise the count.
        const int reads = store.keyReads;

        view.repaintCards();
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(store.keyReads, reads);

        delegate->form = 1;
        view.repaintCards();
        // Each card is 5 px taller in form 1, so the range grows by 1500 px. This comes out right
        // only if the rows let go are measured again too, which takes key reads.
        QCOMPARE(bar->maximum(), maximum + 300 * 5);
        QVERIFY(store.keyReads > reads);
    }

    void gridCellsShareTheWidth()
    {
        Store store{rows(9)};
        auto model = modelOver(store);
        CardListView view;
        view.resize(640, 480);
        view.setDelegate(new PlainDelegate);
        view.setSpacing(16);
        view.setContentMargins(QMargins(16, 16, 16, 16));
        // With a viewport of the full 640 px, the margins and two gaps leave 640 - 32 - 32 = 576
        // px, or 192 px a cell. The ratio of 1.3 then gives a height of int(147.69) = 147.
        view.setGrid(3, 1.3);
        view.setModel(model.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        model->reload();
        QTRY_VERIFY(!view.cardRect(0).isEmpty());
        const QRect first = view.cardRect(0);
        const QRect second = view.cardRect(1);
        const QRect fourth = view.cardRect(3);
        QCOMPARE(second.top(), first.top());
        QCOMPARE(fourth.left(), first.left());
        QVERIFY(fourth.top() > first.bottom());
        QCOMPARE(first.width(), second.width());
        QCOMPARE(first.height(), int(first.width() / 1.3));
        // QRect::right() is the last pixel inside the rectangle, so one more is taken off to get
        // the gap itself.
        QCOMPARE(second.left() - first.right() - 1, 16);
        // Three cells and the gaps fill the content width.
        const int right = view.cardRect(2).right();
        QVERIFY2(right <= view.listView()->viewport()->width(), qPrintable(QString::number(right)));
        // What remains at the right is the 16 px margin and the pixels lost to rounding; the bound
        // of 51 also leaves room for small differences of style.
        QVERIFY(view.listView()->viewport()->width() - right < 3 * 16 + 3);
    }

    // Cards keep the widths of their texts between paints; a new application font (another
    // theme) measures and cuts them afresh.
    void textsAreMeasuredInTheApplicationFont()
    {
        const QFont before = QApplication::font();
        const QString name = QStringLiteral("Shree Ganesh Traders and Sons");
        // Builds the metrics that CardPainter should be using: the given base font at 15 px and
        // bold, with its other attributes kept.
        const auto measured = [&](const QFont &base) {
            QFont f = base;
            f.setPixelSize(15);
            f.setWeight(QFont::Bold);
            return QFontMetrics(f);
        };
        const int width = measured(before).horizontalAdvance(name);
        QCOMPARE(CardPainter::textWidth(name, 15, QFont::Bold), width);
        // Two thirds of the full width is certain to force a cut.
        const QString cut = CardPainter::elided(name, 15, QFont::Bold, width * 2 / 3);
        QVERIFY(cut.endsWith(QChar(0x2026)));

        QFont wider = before;
        // Adds 4 px to each of the 29 characters, about 116 px in all. Family and size stay the
        // same, so a kept width is stale even though the font looks alike by those two.
        wider.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        QApplication::setFont(wider);
        const QFontMetrics now = measured(wider);
        QCOMPARE(CardPainter::textWidth(name, 15, QFont::Bold), now.horizontalAdvance(name));
        QVERIFY(now.horizontalAdvance(name) > width);
        QCOMPARE(CardPainter::elided(name, 15, QFont::Bold, width * 2 / 3),
                 now.elidedText(name, Qt::ElideRight, width * 2 / 3));
        QVERIFY(CardPainter::elided(name, 15, QFont::Bold, width * 2 / 3).size() < cut.size());
        QCOMPARE(CardPainter::font(15, QFont::Bold).letterSpacing(), 4.0);

        // Going back must bring back the first width and the first cut, so nothing kept under the
        // wider font may be used for this one.
        QApplication::setFont(before);
        QCOMPARE(CardPainter::textWidth(name, 15, QFont::Bold), width);
        QCOMPARE(CardPainter::elided(name, 15, QFont::Bold, width * 2 / 3), cut);
    }

    // Card texts are shaped once and drawn again from the kept line: they land on the same
    // pixels as QPainter::drawText, in every alignment, cut, script and in a chip.
    void cardTextsLandWhereDrawTextPutsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("align");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<int>("pixels");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        const int right = Qt::AlignRight | Qt::AlignVCenter;
        QTest::newRow("name") << QStringLiteral("Shree Ganesh Traders") << 220 << left << false << 15;
        QTest::newRow("number right") << QStringLiteral("#INV-000123") << 220 << right << false << 13;
        QTest::newRow("total centred") << QStringLiteral("₹1,23,456.50") << 221 << int(Qt::AlignCenter) << false << 18;
        QTest::newRow("top") << QStringLiteral("15 Mar, 2024") << 220 << int(Qt::AlignLeft | Qt::AlignTop) << false << 12;
        QTest::newRow("cut") << QStringLiteral("Shree Ganesh Traders and Sons, Main Road") << 120 << left << false << 15;
        QTest::newRow("devanagari") << QStringLiteral("जय प्रकाश ट्रेडर्स") << 220 << left << false << 15;
        QTest::newRow("arabic") << QStringLiteral("محمد علي") << 220 << right << false << 15;
        QTest::newRow("two lines") << QStringLiteral("Main Road\nPune") << 220 << left << false << 12;
        // Width and alignment are not used for chips: the chip works out its own rectangle and the
        // text is centred in it.
        QTest::newRow("chip") << QStringLiteral("PAID") << 0 << 0 << true << 11;
        QTest::newRow("chip devanagari") << QStringLiteral("दूध") << 0 << 0 << true << 11;
    }

    void cardTextsLandWhereDrawTextPutsThem()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, align);
        QFETCH(bool, chip);
        QFETCH(int, pixels);
        const QColor ink(0x11, 0x18, 0x27);
        // Both images start as the same white canvas, so comparing them as a whole compares the
        // text pixel for pixel.
        const auto canvas = [] {
            QImage image(260, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            return image;
        };
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        font.setWeight(QFont::Bold);
        // Twice: the second paint draws the kept line.
        for (int paint = 0; paint < 2; ++paint) {
            QImage drawn = canvas();
            QImage expected = canvas();
            {
                // The inner block ends both painters before the images are compared.
                QPainter p(&drawn);
                QPainter q(&expected);
                q.setFont(font);
                q.setPen(ink);
                if (chip) {
                    const QMargins padding(6, 1, 6, 1);
                    // With a transparent background the chip leaves only its text behind. The
                    // expected text goes into the rectangle that chip() returns, less the padding,
                    // so the comparison depends on that rectangle too.
                    const QRect r = CardPainter::chip(&p, QPoint(10, 8), text, Qt::transparent, ink, pixels, QFont::Bold,
                                                      padding);
                    q.drawText(r.marginsRemoved(padding), Qt::AlignCenter | Qt::TextSingleLine, text);
                } else {
                    const QRect r(10, 5, width, 30);
                    CardPainter::text(&p, r, text, pixels, QFont::Bold, ink, Qt::Alignment(align));
                    const QFontMetrics fm(font);
                    // TextSingleLine turns the line break in "Main Road\nPune" into a space, so
                    // the kept line has to do the same. The text is cut only when it is wider than
                    // the rectangle, as elidedText() is asked for nothing otherwise.
                    q.drawText(r, align | Qt::TextSingleLine | Qt::TextDontClip,
                               fm.horizontalAdvance(text) <= r.width() ? text
                                                                       : fm.elidedText(text, Qt::ElideRight, r.width()));
                }
            }
            QCOMPARE(drawn, expected);
        }
    }

    void reloadIsF5AndAButton()
    {
        PageScaffold page(QStringLiteral("List"));
        auto *view = new CardListView;
        page.setBodyWidget(view);
        QToolButton *button = view->addReload(&page);
        page.resize(500, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy reload(view, &CardListView::reloadRequested);
        button->click();
        QCOMPARE(reload.count(), 1);
        // The key goes to the list inside the view, so the shortcut has to work while the focus is
        // on the cards.
        view->listView()->setFocus();
        QTest::keyClick(view->listView(), Qt::Key_F5);
        QCOMPARE(reload.count(), 2);
        QCOMPARE(button->toolTip(), QStringLiteral("Reload"));
    }

private:
    // A member rather than a local, so the environment stands for as long as the test object does.
    TestEnv env;
};

TAMRIVO_TEST_MAIN(TestCardList)
} // namespace tst_card_list
#include "tst_card_list.moc"
