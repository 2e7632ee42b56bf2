#include "pdf/layout.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

Q_DECLARE_METATYPE(pdf::Block)

namespace tst_pdf_layout {

using namespace pdf;

namespace {

// A 500 x 400 page with 10 pt margins: content 480 x 380 from (10, 10).
PageFormat smallPage()
{
    return PageFormat{500, 400, Edges::all(10)};
}

Block box(const QString &name, double w, double h)
{
    return Box().size(w, h).named(name);
}

QRectF rectOf(Document &doc, const QString &name, int index = 0)
{
    const auto found = doc.placements(name);
    if (index >= found.size())
        return {};
    return found[index].rect;
}

QList<int> pagesOf(Document &doc, const QString &name)
{
    QList<int> pages;
    for (const Placement &p : doc.placements(name))
        pages.append(p.page);
    return pages;
}

} // namespace

class TstPdfLayout : public QObject {
    Q_OBJECT
private slots:
    void flexSharesSplitFreeSpace_data();
    void flexSharesSplitFreeSpace();
    void rowAlignment_data();
    void rowAlignment();
    void columnStretchesAndCentres();
    void boxPaddingMarginAndSizes();
    void textWrapsWithinWidth();
    void tableSplitsBetweenRows_data();
    void tableSplitsBetweenRows();
    void headerOnlyTableWithoutRows();
    void decoratedContainerSplitsAcrossPages();
    void pageSpanningFrameReachesBottom();
    void frameKeepsPaddingAtEveryBreak();
    void undeclaredPanelMovesWhole_data();
    void undeclaredPanelMovesWhole();
    void flowSetSmallerToFitOnePage_data();
    void flowSetSmallerToFitOnePage();
    void closingBlockTakesTheLastRowAlong_data();
    void closingBlockTakesTheLastRowAlong();
    void keptRowsGoOnTogether_data();
    void keptRowsGoOnTogether();
    void repeatedFirstChildOpensEveryPart();
    void breakableBoxKeepsItsBottomPaddingOnThePage();
    void headsStandOnEveryPageOfALongerFlow_data();
    void headsStandOnEveryPageOfALongerFlow();
    void unbrokenColumnsNeverWrap_data();
    void unbrokenColumnsNeverWrap();
    void headerTitlesStayOnOneLine_data();
    void headerTitlesStayOnOneLine();
    void columnMovesWholeChildToNextPage();
    void oversizedBlockRaises_data();
    void oversizedBlockRaises();
    void stackPlacesLayersByInsets();
    void rotationKeepsLayoutSize();
    void imagesFromBytes();
    void qrCodeUsesByteModeLevelL();
    void pageFormats();
};

void TstPdfLayout::flexSharesSplitFreeSpace_data()
{
    QTest::addColumn<QList<double>>("shares");
    QTest::addColumn<double>("fixed");      // a fixed box in front of the shares
    QTest::addColumn<QList<double>>("xs");   // expected left edges of the shared children
    QTest::addColumn<QList<double>>("widths");
    // 0.6 : 2.2 : 1.2 of 480 pt.
    QTest::newRow("fractional") << QList<double>{0.6, 2.2, 1.2} << 0.0
                                << QList<double>{10, 82, 346} << QList<double>{72, 264, 144};
    // A fixed 80 pt box first; 2 : 3 of the remaining 400 pt.
    QTest::newRow("after fixed") << QList<double>{2, 3} << 80.0 << QList<double>{90, 250}
                                 << QList<double>{160, 240};
}

void TstPdfLayout::flexSharesSplitFreeSpace()
{
    QFETCH(QList<double>, shares);
    QFETCH(double, fixed);
    QFETCH(QList<double>, xs);
    QFETCH(QList<double>, widths);
    Row row;
    if (fixed > 0)
        row.add(box(QStringLiteral("fixed"), fixed, 10));
    for (int i = 0; i < shares.size(); ++i)
        row.add(Expanded(Box().height(10).named(QString::number(i)), shares[i]));
    Document doc;
    doc.addFlow(smallPage(), {row});
    for (int i = 0; i < shares.size(); ++i) {
        const QRectF r = rectOf(doc, QString::number(i));
        QCOMPARE(r.x(), xs[i]);
        QCOMPARE(r.width(), widths[i]);
    }
}

void TstPdfLayout::rowAlignment_data()
{
    QTest::addColumn<int>("main");
    QTest::addColumn<int>("cross");
    QTest::addColumn<bool>("lone");
    QTest::addColumn<QPointF>("a"); // top-left of the 50 x 20 box
    QTest::addColumn<QPointF>("b"); // top-left of the 30 x 10 box
    QTest::addColumn<double>("bHeight");
    const int start = int(MainAlign::Start), end = int(MainAlign::End),
              centre = int(MainAlign::Center), between = int(MainAlign::SpaceBetween);
    const int cStart = int(CrossAlign::Start), cCentre = int(CrossAlign::Center),
              cEnd = int(CrossAlign::End), cStretch = int(CrossAlign::Stretch);
    // Content 480 wide from x 10; the row is 20 tall (its tallest child).
    QTest::newRow("start/start") << start << cStart << false << QPointF(10, 10) << QPointF(60, 10) << 10.0;
    QTest::newRow("end/end") << end << cEnd << false << QPointF(410, 10) << QPointF(460, 20) << 10.0;
    QTest::newRow("centre/centre") << centre << cCentre << false << QPointF(210, 10) << QPointF(260, 15) << 10.0;
    QTest::newRow("space-between") << between << cStart << false << QPointF(10, 10) << QPointF(460, 10) << 10.0;
    QTest::newRow("stretch") << start << cStretch << false << QPointF(10, 10) << QPointF(60, 10) << 20.0;
    QTest::newRow("lone child stays at start") << between << cStart << true << QPointF(10, 10) << QPointF() << 0.0;
}

void TstPdfLayout::rowAlignment()
{
    QFETCH(int, main);
    QFETCH(int, cross);
    QFETCH(bool, lone);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(double, bHeight);
    Row row{Box().width(50).height(20).named(QStringLiteral("a"))};
    // Without a fixed height the second box can stretch across the row.
    if (!lone)
        row.add(Box().width(30).minHeight(10).named(QStringLiteral("b")));
    row.mainAlign(MainAlign(main)).crossAlign(CrossAlign(cross));
    Document doc;
    doc.addFlow(smallPage(), {row});
    QCOMPARE(rectOf(doc, QStringLiteral("a")).topLeft(), a);
    if (!lone) {
        QCOMPARE(rectOf(doc, QStringLiteral("b")).topLeft(), b);
        QCOMPARE(rectOf(doc, QStringLiteral("b")).height(), bHeight);
    }
}

void TstPdfLayout::columnStretchesAndCentres()
{
    Document doc;
    doc.addFlow(smallPage(), {
        Column({box(QStringLiteral("narrow"), 100, 10), Gap(5), Box().height(10).named(QStringLiteral("wide"))})
            .crossCenter(),
        Column({Box().height(10).named(QStringLiteral("stretched"))}).stretch(),
        Gap(7),
        Column({box(QStringLiteral("right"), 40, 10)}).crossEnd(),
    });
    QCOMPARE(rectOf(doc, QStringLiteral("narrow")), QRectF(200, 10, 100, 10));
    // An unconstrained box in a centred column is as wide as the column's widest child.
    QCOMPARE(rectOf(doc, QStringLiteral("wide")).y(), 25.0);
    QCOMPARE(rectOf(doc, QStringLiteral("stretched")), QRectF(10, 35, 480, 10));
    QCOMPARE(rectOf(doc, QStringLiteral("right")), QRectF(450, 52, 40, 10));
}

void TstPdfLayout::boxPaddingMarginAndSizes()
{
    Document doc;
    doc.addFlow(smallPage(), {
        Column({
            Box(box(QStringLiteral("inner"), 50, 20))
                .padding(Edges::only(1, 2, 3, 4)).margin(Edges::only(10, 5, 0, 6))
                .named(QStringLiteral("outer")),
            Box().named(QStringLiteral("empty")),
            Box(box(QStringLiteral("tiny"), 5, 5)).minWidth(60).minHeight(30).named(QStringLiteral("min")),
            Box(box(QStringLiteral("huge"), 900, 5)).maxWidth(120).named(QStringLiteral("max")),
            Box(box(QStringLiteral("centred"), 10, 10)).size(100, 50).align(Qt::AlignCenter)
                .named(QStringLiteral("fixed")),
        }),
    });
    // Margins stay outside the decoration, padding inside.
    QCOMPARE(rectOf(doc, QStringLiteral("outer")), QRectF(10, 10, 64, 37));
    QCOMPARE(rectOf(doc, QStringLiteral("inner")), QRectF(21, 17, 50, 20));
    QCOMPARE(rectOf(doc, QStringLiteral("empty")).size(), QSizeF(0, 0));
    QCOMPARE(rectOf(doc, QStringLiteral("min")).size(), QSizeF(60, 30));
    QCOMPARE(rectOf(doc, QStringLiteral("max")).width(), 120.0);
    QCOMPARE(rectOf(doc, QStringLiteral("fixed")).size(), QSizeF(100, 50));
    QCOMPARE(rectOf(doc, QStringLiteral("centred")).topLeft(),
             rectOf(doc, QStringLiteral("fixed")).topLeft() + QPointF(45, 20));
}

void TstPdfLayout::textWrapsWithinWidth()
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    Document doc;
    doc.addFlow(smallPage(), {
        Column({
            Text(QStringLiteral("one"), regular(12)).named(QStringLiteral("line")),
            Box(Text(words, regular(12)).named(QStringLiteral("wrapped"))).width(100),
            Box(Text(words, regular(12)).maxLines(2).named(QStringLiteral("two lines"))).width(100),
            Box(Text(QStringLiteral("mid"), regular(12)).center().named(QStringLiteral("centred"))).width(200),
            Text({Span{QStringLiteral("Total "), regular(10)}, Span{QStringLiteral("1,500.00"), bold(20)}})
                .named(QStringLiteral("runs")),
            Text(QStringLiteral("abcd"), regular(12)).named(QStringLiteral("plain")),
            Text(QStringLiteral("abcd"), regular(12).withLetterSpacing(2)).named(QStringLiteral("spaced")),
            Text(QStringLiteral("abcd"), regular(12).withLineHeight(2)).named(QStringLiteral("tall")),
        }),
    });
    const QRectF one = rectOf(doc, QStringLiteral("line"));
    const QRectF wrapped = rectOf(doc, QStringLiteral("wrapped"));
    const QRectF clipped = rectOf(doc, QStringLiteral("two lines"));
    // A text box is as wide as its widest line up to the width available.
    QVERIFY(one.width() > 10 && one.width() < 30);
    QVERIFY(wrapped.width() <= 100);
    QVERIFY(wrapped.width() > 60);
    const int lines = qRound(wrapped.height() / one.height());
    QVERIFY(lines >= 4);
    QCOMPARE(wrapped.height(), lines * one.height());
    QCOMPARE(clipped.height(), 2 * one.height());
    // A centred text in a fixed slot fills it.
    QCOMPARE(rectOf(doc, QStringLiteral("centred")).width(), 200.0);
    // Runs share one line as tall as the biggest run.
    const QRectF runs = rectOf(doc, QStringLiteral("runs"));
    QVERIFY(runs.height() > one.height() * 1.5 && runs.height() < one.height() * 2.5);
    // Letter spacing follows every character; line height is a multiple of the size.
    QCOMPARE(qRound(rectOf(doc, QStringLiteral("spaced")).width() - rectOf(doc, QStringLiteral("plain")).width()), 8);
    QCOMPARE(rectOf(doc, QStringLiteral("tall")).height(), 24.0);
}

void TstPdfLayout::tableSplitsBetweenRows_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QList<int>>("pages");     // page of each fragment
    QTest::addColumn<QList<double>>("heights"); // fragment heights
    // Content 380 tall; a 40 pt block above, header 30, rows 50: 6 rows fit on page 1.
    QTest::newRow("header once") << false << QList<int>{0, 1} << QList<double>{330, 200};
    // With the header repeated page 2 holds 30 + 4 x 50.
    QTest::newRow("header repeated") << true << QList<int>{0, 1} << QList<double>{330, 230};
}

void TstPdfLayout::tableSplitsBetweenRows()
{
    QFETCH(bool, repeat);
    QFETCH(QList<int>, pages);
    QFETCH(QList<double>, heights);
    Table table({{1}, {2, Qt::AlignRight}});
    table.header({Box().height(20), Box().height(20)}).headerPadding(Edges::all(5))
        .cellPadding(Edges::symmetric(4, 0)).repeatHeader(repeat).named(QStringLiteral("table"));
    for (int i = 0; i < 10; ++i)
        table.row({Box().height(50), Box().size(30, 10).named(QStringLiteral("amount"))});
    Document doc;
    doc.addFlow(smallPage(), {box(QStringLiteral("above"), 10, 40), table, box(QStringLiteral("after"), 10, 10)});
    QCOMPARE(pagesOf(doc, QStringLiteral("table")), pages);
    const auto frags = doc.placements(QStringLiteral("table"));
    for (int i = 0; i < frags.size(); ++i) {
        QCOMPARE(frags[i].rect.height(), heights[i]);
        QCOMPARE(frags[i].rect.width(), 480.0);
    }
    QCOMPARE(frags[0].rect.y(), 50.0);
    QCOMPARE(frags[1].rect.y(), 10.0);
    QCOMPARE(rectOf(doc, QStringLiteral("after")).y(), 10 + heights[1]);
    // Cells sit in their padding, aligned as their column: the right column is x 170..490.
    const QRectF amount = rectOf(doc, QStringLiteral("amount"), 6);
    QCOMPARE(amount, QRectF(486 - 30, 10 + (repeat ? 30 : 0), 30, 10));
    QCOMPARE(pagesOf(doc, QStringLiteral("amount")).count(1), 4);
    QCOMPARE(pagesOf(doc, QStringLiteral("after")), QList<int>{1});
}

void TstPdfLayout::headerOnlyTableWithoutRows()
{
    Table table({{1}, {1}});
    table.header({Box().height(12), Box().height(12)}).cellPadding(Edges::all(3)).named(QStringLiteral("t"));
    Document doc;
    doc.addFlow(smallPage(), {table});
    QCOMPARE(rectOf(doc, QStringLiteral("t")).height(), 18.0);
}

void TstPdfLayout::decoratedContainerSplitsAcrossPages()
{
    QList<Block> items;
    for (int i = 0; i < 12; ++i)
        items.append(box(QStringLiteral("item%1").arg(i), 20, 50));
    Document doc;
    doc.addFlow(smallPage(), {
        Box(Column(items)).padding(Edges::symmetric(8, 10)).margin(Edges::only(0, 4, 0, 4))
            .fill(Qt::yellow).border(1, Qt::black).radius(6).breakable().named(QStringLiteral("frame")),
    });
    // Page 1: margin 4 + padding 10 + 7 rows (350) = 364; page 2: 5 rows + padding 10 + margin 4.
    const auto frags = doc.placements(QStringLiteral("frame"));
    QCOMPARE(frags.size(), 2);
    QCOMPARE(frags[0].page, 0);
    QCOMPARE(frags[1].page, 1);
    QCOMPARE(frags[0].rect, QRectF(10, 10, 480, 364));
    QCOMPARE(frags[1].rect, QRectF(10, 10, 480, 264));
    QCOMPARE(rectOf(doc, QStringLiteral("item0")).topLeft(), QPointF(18, 24));
    QCOMPARE(pagesOf(doc, QStringLiteral("item7")), QList<int>{1});
    // The continuation starts at the top of the page without top padding.
    QCOMPARE(rectOf(doc, QStringLiteral("item7")).topLeft(), QPointF(18, 10));
}

void TstPdfLayout::pageSpanningFrameReachesBottom()
{
    QList<Block> items;
    for (int i = 0; i < 9; ++i)
        items.append(box(QStringLiteral("i%1").arg(i), 20, 50));
    Document doc;
    doc.addFlow(smallPage(), {Box(Column(items)).padding(5).border(1, Qt::black).spanPages()
                                  .named(QStringLiteral("frame"))});
    const auto frags = doc.placements(QStringLiteral("frame"));
    QCOMPARE(frags.size(), 2);
    // The first fragment closes at the bottom margin even though 7 rows leave space.
    QCOMPARE(frags[0].rect.height(), 380.0);
    QCOMPARE(frags[1].rect.height(), 2 * 50.0 + 10);
}

// Content 380 tall, padding 20: a page holds 340 of content, 7 rows of 45. The rows stop at
// least 20 pt above the closing border, and the continuation starts 20 pt below the new border.
void TstPdfLayout::frameKeepsPaddingAtEveryBreak()
{
    QList<Block> items;
    for (int i = 0; i < 15; ++i)
        items.append(box(QStringLiteral("i%1").arg(i), 20, 45));
    Document doc;
    doc.addFlow(smallPage(), {Box(Column(items)).padding(20).border(2, Qt::black).spanPages()
                                  .named(QStringLiteral("frame"))});
    const auto frags = doc.placements(QStringLiteral("frame"));
    QCOMPARE(frags.size(), 3);
    QCOMPARE(frags[0].rect, QRectF(10, 10, 480, 380));
    QCOMPARE(frags[1].rect, QRectF(10, 10, 480, 380));
    QCOMPARE(frags[2].rect, QRectF(10, 10, 480, 45 + 40));
    QCOMPARE(pagesOf(doc, QStringLiteral("i6")), QList<int>{0});
    QCOMPARE(pagesOf(doc, QStringLiteral("i7")), QList<int>{1});
    QCOMPARE(pagesOf(doc, QStringLiteral("i14")), QList<int>{2});
    for (const char *first : {"i0", "i7", "i14"})
        QCOMPARE(rectOf(doc, QString::fromLatin1(first)).y(), 30.0);
    for (const char *last : {"i6", "i13"})
        QCOMPARE(rectOf(doc, QString::fromLatin1(last)).bottom(), 30 + 7 * 45.0);
}

void TstPdfLayout::undeclaredPanelMovesWhole_data()
{
    QTest::addColumn<Block>("panel");
    QTest::addColumn<QList<int>>("pages"); // pages of the panel's first and last rows
    const auto rows = [] {
        return Column({box(QStringLiteral("first"), 10, 60), box(QStringLiteral("last"), 10, 60)});
    };
    QTest::newRow("filled panel") << Block(Box(rows()).padding(8).fill(Qt::yellow).radius(8)) << QList<int>{1, 1};
    QTest::newRow("bordered panel") << Block(Box(rows()).border(1, Qt::black)) << QList<int>{1, 1};
    QTest::newRow("plain box") << Block(Box(rows()).padding(4)) << QList<int>{1, 1};
    QTest::newRow("declared breakable") << Block(Box(rows()).fill(Qt::yellow).breakable()) << QList<int>{0, 1};
    QTest::newRow("column of blocks") << Block(rows()) << QList<int>{0, 1};
}

// 300 of the 380 pt are taken: the panel's first row would fit, the second would not.
void TstPdfLayout::undeclaredPanelMovesWhole()
{
    QFETCH(Block, panel);
    QFETCH(QList<int>, pages);
    Document doc;
    doc.addFlow(smallPage(), {box(QStringLiteral("top"), 10, 300), panel});
    QCOMPARE((QList<int>{pagesOf(doc, QStringLiteral("first")).value(0), pagesOf(doc, QStringLiteral("last")).value(0)}),
             pages);
    QCOMPARE(doc.pageCount(), 2);
}

void TstPdfLayout::flowSetSmallerToFitOnePage_data()
{
    QTest::addColumn<double>("lastHeight");
    QTest::addColumn<double>("smallest");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QRectF>("last"); // where the last block lands on the last page
    // 300 pt and then the last block on a page of 380 pt.
    QTest::newRow("fits as it is") << 60.0 << 0.85 << 1 << QRectF(10, 310, 100, 60);
    QTest::newRow("fits at 0.95") << 100.0 << 0.85 << 1 << QRectF(10, 10 + 300 * 0.95, 95, 95);
    QTest::newRow("would need 0.83") << 160.0 << 0.85 << 2 << QRectF(10, 10, 100, 160);
    QTest::newRow("no smaller scale") << 100.0 << 1.0 << 2 << QRectF(10, 10, 100, 100);
}

// A flow a little too long for its page is drawn smaller on one page; one that would have to
// shrink beyond its smallest scale keeps its size and breaks.
void TstPdfLayout::flowSetSmallerToFitOnePage()
{
    QFETCH(double, lastHeight);
    QFETCH(double, smallest);
    QFETCH(int, pages);
    QFETCH(QRectF, last);
    Document doc;
    doc.addFlow(smallPage(), {box(QStringLiteral("top"), 100, 300), Box().size(100, lastHeight).fill(Qt::red).named(QStringLiteral("last"))},
                smallest);
    QCOMPARE(doc.pageCount(), pages);
    QCOMPARE(pagesOf(doc, QStringLiteral("last")), QList<int>{pages - 1});
    const QRectF at = rectOf(doc, QStringLiteral("last"));
    QVERIFY2(std::abs(at.x() - last.x()) < 0.01 && std::abs(at.y() - last.y()) < 0.01 && std::abs(at.width() - last.width()) < 0.01
                 && std::abs(at.height() - last.height()) < 0.01,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    // Drawn where it is placed: red just inside its corners, white just outside.
    const QImage page = doc.toImage(pages - 1, 1);
    QCOMPARE(QColor(page.pixel(int(last.left() + 2), int(last.bottom() - 2))), QColor(Qt::red));
    QCOMPARE(QColor(page.pixel(int(last.right() - 2), int(last.top() + 2))), QColor(Qt::red));
    QCOMPARE(QColor(page.pixel(int(last.right() + 2), int(last.top() + 2))), QColor(Qt::white));
    QCOMPARE(QColor(page.pixel(int(last.left() + 2), int(last.bottom() + 2))), QColor(Qt::white));
}

void TstPdfLayout::closingBlockTakesTheLastRowAlong_data()
{
    QTest::addColumn<bool>("carry");
    QTest::addColumn<QList<int>>("rowPages"); // page of each of the six rows
    QTest::addColumn<double>("closingTop");   // where the closing block starts on page 2
    // Six rows of 50 (300 pt), a 10 pt gap and a 100 pt closing block on 380 pt pages.
    QTest::newRow("closing alone") << false << QList<int>{0, 0, 0, 0, 0, 0} << 10.0;
    QTest::newRow("last row carried") << true << QList<int>{0, 0, 0, 0, 0, 1} << 10 + 50 + 10.0;
}

// The closing block that does not fit after the lines opens the next page with the last line
// when the flow asks for it, and alone otherwise.
void TstPdfLayout::closingBlockTakesTheLastRowAlong()
{
    QFETCH(bool, carry);
    QFETCH(QList<int>, rowPages);
    QFETCH(double, closingTop);
    Table table(QList<TableColumn>{{1}});
    table.cellPadding(Edges::all(0));
    for (int i = 0; i < 6; ++i)
        table.row({Box().height(50).named(QStringLiteral("row"))});
    Document doc;
    doc.addFlow(smallPage(), {table, Gap(10), box(QStringLiteral("closing"), 100, 100)}, 1, carry);
    QCOMPARE(doc.pageCount(), 2);
    QCOMPARE(pagesOf(doc, QStringLiteral("row")), rowPages);
    QCOMPARE(pagesOf(doc, QStringLiteral("closing")), QList<int>{1});
    QCOMPARE(rectOf(doc, QStringLiteral("closing")).y(), closingTop);
}

void TstPdfLayout::keptRowsGoOnTogether_data()
{
    QTest::addColumn<double>("filler");
    QTest::addColumn<int>("keep");      // the totals' rows kept together at their end
    QTest::addColumn<bool>("closing");  // totals and signatory as one kept closing block
    QTest::addColumn<QList<int>>("rowPages");
    // Five 20 pt rows and a 40 pt signatory after a filler on 380 pt pages.
    QTest::newRow("rows break anywhere") << 290.0 << 0 << false << QList<int>{0, 0, 0, 0, 1};
    QTest::newRow("last row never alone") << 290.0 << 2 << false << QList<int>{0, 0, 0, 1, 1};
    QTest::newRow("signatory alone") << 250.0 << 2 << false << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("closing breaks inside its totals") << 250.0 << 2 << true << QList<int>{0, 0, 0, 1, 1};
    QTest::newRow("closing moves whole") << 250.0 << 5 << true << QList<int>{1, 1, 1, 1, 1};
}

// A totals column sends its last rows on together; as the first child of a closing block kept
// together, it is the only place the block may break, and the signatory always goes with its
// last rows.
void TstPdfLayout::keptRowsGoOnTogether()
{
    QFETCH(double, filler);
    QFETCH(int, keep);
    QFETCH(bool, closing);
    QFETCH(QList<int>, rowPages);
    Column totals;
    totals.keepLast(keep);
    for (int i = 0; i < 5; ++i)
        totals.add(Box().height(20).named(QStringLiteral("row")));
    const Block signatory = box(QStringLiteral("signatory"), 100, 40);
    QList<Block> blocks{box(QStringLiteral("filler"), 100, filler)};
    if (closing)
        blocks << Column({totals, signatory}).keepTogether();
    else
        blocks << totals << signatory;
    Document doc;
    doc.addFlow(smallPage(), blocks);
    QCOMPARE(doc.pageCount(), 2);
    QCOMPARE(pagesOf(doc, QStringLiteral("row")), rowPages);
    QCOMPARE(pagesOf(doc, QStringLiteral("signatory")), QList<int>{1});
}

// A column of a title row and ten rows of 50 pt opens each page's part with its title; a page
// with room for the title alone gets none of it.
void TstPdfLayout::repeatedFirstChildOpensEveryPart()
{
    for (const double filler : {0.0, 340.0}) {
        Column lines({Box().height(30).named(QStringLiteral("title"))});
        lines.repeatFirst();
        for (int i = 0; i < 10; ++i)
            lines.add(Box().height(50).named(QStringLiteral("row")));
        Document doc;
        doc.addFlow(smallPage(), {box(QStringLiteral("filler"), 100, filler), lines});
        const int first = filler > 0 ? 1 : 0;
        QCOMPARE(pagesOf(doc, QStringLiteral("title")), (QList<int>{first, first + 1}));
        // 30 + 7 x 50 fill a page.
        QCOMPARE(pagesOf(doc, QStringLiteral("row")).count(first), 7);
        QCOMPARE(rectOf(doc, QStringLiteral("title"), 1).y(), 10.0);
    }
}

// The rows of a padded box fit the page but its bottom padding does not: the box breaks before
// its last row, so that nothing runs past the page's content.
void TstPdfLayout::breakableBoxKeepsItsBottomPaddingOnThePage()
{
    Column rows;
    for (int i = 0; i < 5; ++i)
        rows.add(Box().height(20).named(QStringLiteral("row")));
    Document doc;
    doc.addFlow(smallPage(), {box(QStringLiteral("filler"), 100, 265),
                              Box(rows).padding(10).border(1, Qt::black).breakable().named(QStringLiteral("box"))});
    QCOMPARE(pagesOf(doc, QStringLiteral("row")), (QList<int>{0, 0, 0, 0, 1}));
    for (const Placement &p : doc.placements())
        QVERIFY2(p.rect.bottom() <= 390 + 1e-6, qPrintable(p.name + QString::number(p.rect.bottom())));
}

void TstPdfLayout::headsStandOnEveryPageOfALongerFlow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("heads");
    QTest::addColumn<double>("firstRowTop");
    QTest::newRow("one page") << 7 << QStringList() << 10.0;
    // Page 1 keeps 15 pt for its head and holds 7 rows; the others 25 pt and 7 rows.
    QTest::newRow("three pages") << 20 << QStringList{QStringLiteral("1 of 3"), QStringLiteral("2 of 3"), QStringLiteral("3 of 3")}
                                 << 25.0;
}

// A flow that takes one page has no heads; a longer one has one on every page, its own on the
// first, each told its page and the count, and the content below it.
void TstPdfLayout::headsStandOnEveryPageOfALongerFlow()
{
    QFETCH(int, rows);
    QFETCH(QStringList, heads);
    QFETCH(double, firstRowTop);
    QList<Block> blocks;
    for (int i = 0; i < rows; ++i)
        blocks << box(QStringLiteral("row"), 100, 50);
    Document doc;
    doc.addFlow(smallPage(), blocks, 1, false, [](int page, int pages) -> Block {
        return Box().height(page == 1 ? 15 : 25).named(QStringLiteral("head %1 of %2").arg(page).arg(pages));
    });
    QCOMPARE(doc.pageCount(), std::max<int>(1, int(heads.size())));
    QStringList placed;
    for (const Placement &p : doc.placements())
        if (p.name.startsWith(QLatin1String("head "))) {
            placed << p.name.mid(5);
            QCOMPARE(p.rect.y(), 10.0);
            QCOMPARE(placed.size() - 1, p.page);
        }
    QCOMPARE(placed, heads);
    QCOMPARE(rectOf(doc, QStringLiteral("row")).y(), firstRowTop);
    QCOMPARE(pagesOf(doc, QStringLiteral("row")).count(0), 7);
}

void TstPdfLayout::unbrokenColumnsNeverWrap_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<double>("width");
    // The amount's share of these narrow tables is smaller than the amount.
    QTest::newRow("roll receipt") << QStringLiteral("2,150.00 /-") << 90.0;
    QTest::newRow("lakh amount") << QStringLiteral("12,34,567.50 /-") << 120.0;
    QTest::newRow("wide table") << QStringLiteral("2,150.00 /-") << 400.0;
}

// The amount column keeps its text on one line; the description column takes the wrapping.
void TstPdfLayout::unbrokenColumnsNeverWrap()
{
    QFETCH(QString, amount);
    QFETCH(double, width);
    const QString description = QStringLiteral("Basmati rice premium long grain");
    Table table({{4}, TableColumn{2.5, Qt::AlignRight}.unbroken()});
    table.header({QStringLiteral("Item"), QStringLiteral("Amt")}, bold(8)).cellPadding(Edges::symmetric(0, 2));
    table.row({Text(description, regular(8)).named(QStringLiteral("item")),
               Text(amount, regular(8)).align(Qt::AlignRight).named(QStringLiteral("amount"))});
    table.named(QStringLiteral("table"));
    Document doc;
    doc.addFlow(smallPage(), {Box(table).width(width)});
    const QRectF one = rectOf(doc, QStringLiteral("amount"));
    const QRectF item = rectOf(doc, QStringLiteral("item"));
    Text natural(amount, regular(8));
    natural.node()->layout(Constraints::loose(kInf));
    const QRectF alone(QPointF(), natural.node()->size());
    QCOMPARE(one.height(), alone.height());
    QVERIFY2(one.width() >= alone.width() - 0.01,
             qPrintable(QStringLiteral("%1 < %2").arg(one.width()).arg(alone.width())));
    // Still inside the table, flush with its right edge.
    QVERIFY(qAbs(one.right() - (10 + width)) < 0.01);
    QVERIFY(item.right() <= one.left() + 0.01);
    // The description wraps only when the room left is too narrow for it.
    const bool wraps = item.height() > alone.height() * 1.5;
    QCOMPARE(wraps, width < 200);
    QVERIFY(item.width() > 0);
}

void TstPdfLayout::headerTitlesStayOnOneLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("share");  // of a 480 pt table with seven columns of 7.6 shares
    QTest::addColumn<bool>("smaller");
    QTest::newRow("Sl.No. in 0.6") << QStringLiteral("Sl.No.") << 0.6 << true;
    QTest::newRow("GST % in 0.7") << QStringLiteral("GST %") << 0.7 << true;
    QTest::newRow("Qty in 0.8") << QStringLiteral("Qty") << 0.8 << false;
    QTest::newRow("Description in 2.2") << QStringLiteral("Description") << 2.2 << false;
    QTest::newRow("HSN/SAC in 0.6") << QStringLiteral("HSN/SAC") << 0.6 << true;
}

void TstPdfLayout::headerTitlesStayOnOneLine()
{
    QFETCH(QString, title);
    QFETCH(double, share);
    QFETCH(bool, smaller);
    Table table({{share}, {7.6 - share}});
    table.header({title, QStringLiteral("Rest")}, bold(11)).cellPadding(Edges::symmetric(8, 4));
    table.row({Box().height(5), Box().height(5)});
    Document doc;
    doc.addFlow(smallPage(), {table});
    doc.layout();
    auto *cell = static_cast<TextNode *>(table.node()->data->header.first().get());
    const double inner = 480 * share / 7.6 - 16;
    QVERIFY2(cell->width() <= inner + 0.01, qPrintable(QString::number(cell->width())));
    // The title stays on one line, set smaller only when it does not fit at its size.
    QCOMPARE(cell->lineCount(), 1);
    Text natural(title, bold(11));
    natural.node()->layout(Constraints::loose(kInf));
    const bool shrunk = cell->height() < natural.node()->height() - 0.01;
    QCOMPARE(shrunk, smaller);
}

void TstPdfLayout::columnMovesWholeChildToNextPage()
{
    Document doc;
    doc.addFlow(smallPage(), {
        box(QStringLiteral("top"), 10, 300),
        Column({box(QStringLiteral("c1"), 10, 60), Gap(30), box(QStringLiteral("c2"), 10, 60)}),
        Row({box(QStringLiteral("r1"), 10, 100)}).named(QStringLiteral("row")),
    });
    QCOMPARE(pagesOf(doc, QStringLiteral("c1")), QList<int>{0});
    QCOMPARE(pagesOf(doc, QStringLiteral("c2")), QList<int>{1});
    // The gap at the break is not carried over.
    QCOMPARE(rectOf(doc, QStringLiteral("c2")).y(), 10.0);
    QCOMPARE(pagesOf(doc, QStringLiteral("row")), QList<int>{1});
    QCOMPARE(rectOf(doc, QStringLiteral("row")).y(), 70.0);
    QCOMPARE(doc.pageCount(), 2);
}

void TstPdfLayout::oversizedBlockRaises_data()
{
    QTest::addColumn<Block>("block");
    QTest::addColumn<QString>("message");
    QTest::newRow("named box") << Block(box(QStringLiteral("Party panel"), 10, 500))
                               << QStringLiteral("\"Party panel\" does not fit on a page: it is 500.00 pt "
                                                 "tall and a page has 380.00 pt available");
    QTest::newRow("text in a column")
        << Block(Column({box(QStringLiteral("ok"), 10, 50),
                         Box(Text(QStringLiteral("Very long notes"), regular(12))).height(400)}))
        << QStringLiteral("Box around Text \"Very long notes\" does not fit on a page: it is 400.00 pt "
                          "tall and a page has 380.00 pt available");
    Table table({TableColumn{1}});
    table.header({Box().height(20)}).cellPadding(Edges()).row({Box().height(10)}).row({Box().height(390)});
    QTest::newRow("table row") << Block(table)
                               << QStringLiteral("Row 2 of Table does not fit on a page: it is 390.00 pt "
                                                 "tall and a page has 380.00 pt available");
}

void TstPdfLayout::oversizedBlockRaises()
{
    QFETCH(Block, block);
    QFETCH(QString, message);
    Document doc;
    doc.addFlow(smallPage(), {box(QStringLiteral("first"), 10, 100), block});
    QString caught;
    QByteArray bytes("untouched");
    try {
        bytes = doc.toBytes();
    } catch (const AppError &e) {
        caught = e.message();
    }
    QCOMPARE(caught, message);
    QCOMPARE(bytes, QByteArray("untouched"));
}

void TstPdfLayout::stackPlacesLayersByInsets()
{
    Document doc;
    doc.addFlow(smallPage(), {
        Row({Stack({
                 Positioned(box(QStringLiteral("base"), 200, 100)),
                 Positioned(Box().named(QStringLiteral("strip"))).left(0).top(0).bottom(0).width(6),
                 Positioned(box(QStringLiteral("corner"), 20, 10)).right(5).bottom(5),
                 Positioned(Box().named(QStringLiteral("fill"))).left(10).top(10).right(10).bottom(10),
             }).clip().named(QStringLiteral("stack"))}),
    });
    QCOMPARE(rectOf(doc, QStringLiteral("stack")), QRectF(10, 10, 200, 100));
    QCOMPARE(rectOf(doc, QStringLiteral("strip")), QRectF(10, 10, 6, 100));
    QCOMPARE(rectOf(doc, QStringLiteral("corner")), QRectF(185, 95, 20, 10));
    QCOMPARE(rectOf(doc, QStringLiteral("fill")), QRectF(20, 20, 180, 80));

    // In a flow the sizing layer takes the full width, and the offset layer follows it.
    Document flow;
    flow.addFlow(smallPage(), {
        Stack({Positioned(Box().named(QStringLiteral("shadow"))).left(5).top(5).right(-5).bottom(-5),
               Positioned(Box().height(40).named(QStringLiteral("panel")))}),
    });
    QCOMPARE(rectOf(flow, QStringLiteral("panel")), QRectF(10, 10, 480, 40));
    QCOMPARE(rectOf(flow, QStringLiteral("shadow")), QRectF(15, 15, 480, 40));
}

void TstPdfLayout::rotationKeepsLayoutSize()
{
    Document doc;
    doc.addFlow(smallPage(), {
        Row({Transform(box(QStringLiteral("stamp"), 80, 30)).rotate(22.5).opacity(0.5)
                 .named(QStringLiteral("rotated"))}),
        box(QStringLiteral("below"), 10, 10),
    });
    QCOMPARE(rectOf(doc, QStringLiteral("rotated")), QRectF(10, 10, 80, 30));
    QCOMPARE(rectOf(doc, QStringLiteral("below")).y(), 40.0);
}

void TstPdfLayout::imagesFromBytes()
{
    // 40 x 20 pixels written as JPEG with the EXIF orientation "rotate 90".
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::red);
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "jpeg");
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(w.write(source));
    }
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QVERIFY(source.save(&b, "PNG"));
    }
    QCOMPARE(Image::decode(jpeg).size(), QSize(20, 40));
    QCOMPARE(Image::decode(png).size(), QSize(40, 20)); // sniffed from content, not a name
    QVERIFY(Image(QByteArray("not an image")).missing());

    Document doc;
    doc.addFlow(smallPage(), {
        Image(QByteArray()).size(100, 100).named(QStringLiteral("missing")),
        Image(png).width(80).named(QStringLiteral("scaled")),
        Image(png).size(30, 30).cover().named(QStringLiteral("cover")),
    });
    QCOMPARE(rectOf(doc, QStringLiteral("missing")).size(), QSizeF(0, 0));
    QCOMPARE(rectOf(doc, QStringLiteral("scaled")), QRectF(10, 10, 80, 40));
    QCOMPARE(rectOf(doc, QStringLiteral("cover")).size(), QSizeF(30, 30));
}

void TstPdfLayout::qrCodeUsesByteModeLevelL()
{
    // 120 bytes: version 6 (41 modules) at level L, version 7 at level M.
    const QString payload = QStringLiteral("upi://pay?pa=shop@upi&pn=") + QString(95, QLatin1Char('x'));
    QCOMPARE(payload.toUtf8().size(), 120);
    QrCode qr(payload, 100);
    QCOMPARE(qr.node()->modules().size(), size_t(41));
    // UTF-8 bytes: a Devanagari name is three bytes a letter.
    QrCode hindi(QStringLiteral("राम"), 50);
    QCOMPARE(hindi.node()->data.size(), 9);
    Document doc;
    doc.addFlow(smallPage(), {Row({qr.named(QStringLiteral("qr"))})});
    QCOMPARE(rectOf(doc, QStringLiteral("qr")).size(), QSizeF(100, 100));
}

void TstPdfLayout::pageFormats()
{
    QCOMPARE(qRound(PageFormat::a4().width * 100), 59528);
    QCOMPARE(qRound(PageFormat::a4().height * 100), 84189);
    QCOMPARE(qRound(PageFormat::roll(57, 400).width * 100), 16157);
    QCOMPARE(qRound(PageFormat::roll(80, 400).width * 100), 22677);
    const PageFormat f = PageFormat::a4().withMargins(Edges::all(24));
    QCOMPARE(qRound(f.contentWidth() * 10000), 5472756);
}

TAMRIVO_TEST_MAIN(TstPdfLayout)
} // namespace tst_pdf_layout
#include "tst_pdf_layout.moc"
