// The layout engine against a reference program of hand-placed QPainter calls on a QPdfWriter
// (rawDocument below) drawing the same content: a 20-line and a 1,000-line A4 invoice and an
// 80 mm receipt, each to PDF bytes.
#include "pdf/fonts.h"
#include "pdf/layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <benchmark/benchmark.h>

using namespace pdf;

namespace {

struct Line {
    QString no, description, qty, rate, amount;
};

// Only the number and the description's digits differ between rows, so each row costs nearly the
// same and the run time grows with n alone. Numbering starts at 1, and an n of 0 gives an empty
// list.
QList<Line> makeLines(int n)
{
    QList<Line> lines;
    for (int i = 1; i <= n; ++i)
        lines.append({QString::number(i), QStringLiteral("Item number %1, basmati rice 5 kg bag").arg(i),
                      QStringLiteral("2.0 Kg"), QStringLiteral("1,250.00"), QStringLiteral("2,500.00")});
    return lines;
}

const QColor kFrame(0xFFC107), kHeader(0xFFD54F), kAlt(0xFFF8E1), kBand(0xFFE082);
// Relative column widths, which add up to 6.4. With a content width of 640 the columns are 50,
// 240, 100, 100 and 150 wide.
const QList<double> kShares{0.5, 2.4, 1.0, 1.0, 1.5};

// The whole tree of blocks is built anew on each call, so a measured run includes building it as
// well as layout and writing the bytes.
QByteArray engineDocument(const QList<Line> &lines, const PageFormat &format, double size, bool flow)
{
    Table table({{kShares[0]}, {kShares[1]}, {kShares[2], Qt::AlignRight}, {kShares[3], Qt::AlignRight},
                 {kShares[4], Qt::AlignRight}});
    // The padding of 4 and 3 has its counterpart in rawDocument, where a cell's text is 8 narrower
    // than its column and a row 6 taller than its text. Change the two together, or the programs
    // no longer draw the same table.
    table.header({QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Qty"),
                  QStringLiteral("Rate"), QStringLiteral("Amount")}, bold(size))
        .headerFill(kHeader).alternate(Qt::white, kAlt).cellPadding(Edges::symmetric(4, 3))
        .rules(kFrame, 2, 2, 1);
    for (const Line &l : lines)
        table.textRow({l.no, l.description, l.qty, l.rate, l.amount}, regular(size));
    QList<Block> blocks{
        Box(Column({Text(QStringLiteral("GREEN MART"), bold(size + 8)).center(),
                    Text(QStringLiteral("Main Road, Pune 411001"), regular(size)).center()}).stretch())
            .padding(8).fill(kBand).border(1, kFrame).radius(6),
        Gap(6),
        table,
        Gap(6),
        Row({Text(QStringLiteral("Total"), bold(size)), Text(QStringLiteral("2,50,000.00"), bold(size))})
            .spaceBetween(),
    };
    Document doc;
    // The A4 cases pass the blocks as a flow, the receipt puts them on one page as a single
    // column.
    if (flow)
        doc.addFlow(format, blocks);
    else
        doc.addPage(format, Column(blocks).stretch());
    return doc.toBytes();
}

// The reference program: plain QPdfWriter and QPainter, no engine, drawing the same document
// by hand. The same fonts at the same sizes (points on a 72 dpi writer), each row as tall as
// its wrapped description, a new page when the next row does not fit, the same fills and
// rules: both write the same table on the same number of pages.
QByteArray rawDocument(const QList<Line> &lines, const PageFormat &format, double size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one device unit is one point, so the sizes and margins in PageFormat serve as
    // painter coordinates without scaling.
    writer.setResolution(72);
    // The writer gets no margins of its own, which puts the painter's origin at the corner of the
    // page. The format's margins are added by hand through left, bottom and the starting y.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(format.width, format.height), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter p(&writer);
    // Setting a point size replaces the pixel size the font came with. At 72 dpi both are the same
    // number.
    const auto fontOf = [](double points, bool bold) {
        QFont f = Fonts::font(QStringLiteral("Helvetica"), points, bold);
        f.setPointSizeF(points);
        return f;
    };
    const QFont regularFont = fontOf(size, false);
    const QFont boldFont = fontOf(size, true);
    const QFont titleFont = fontOf(size + 8, true);
    // The metrics are taken against the writer, so heights are in its units and not in those of a
    // screen.
    const QFontMetricsF regularMetrics(regularFont, &writer), boldMetrics(boldFont, &writer),
        titleMetrics(titleFont, &writer);
    // A text layout without a device takes the font's pixel size, as the engine's do.
    const QFont regularLayout = Fonts::font(QStringLiteral("Helvetica"), size, false);
    const QFont boldLayout = Fonts::font(QStringLiteral("Helvetica"), size, true);
    const double left = format.margins.left, width = format.contentWidth();
    const double bottom = format.height - format.margins.bottom;
    // Holds the column edges, one more than there are columns: column c runs from xs[c] to xs[c +
    // 1]. With left 32 and width 640 the edges are 32, 82, 322, 422, 522 and 672.
    QList<double> xs{left};
    double total = 0;
    for (double s : kShares)
        total += s;
    for (double s : kShares)
        xs.append(xs.last() + width * s / total);
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    // Here h is the height of the text, not of the row. A row 20 tall at y 100 passes 14, and its
    // text lies between 103 and 117.
    const auto cellRect = [&](int c, double y, double h) { return QRectF(xs[c] + 4, y + 3, xs[c + 1] - xs[c] - 8, h); };
    // The description is the one cell that wraps: laid out once, measured, then drawn; the
    // others are one line each.
    QTextOption wrap;
    // A word wider than the column is broken inside the word instead of running into the next
    // cell.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    wrap.setUseDesignMetrics(true);
    // Returns the text's height and leaves the laid-out lines in the caller's layout. Their
    // positions count from the layout's own origin, so the row can be measured first and drawn
    // later at whatever y the page break leaves it.
    const auto wrapped = [&](QTextLayout &layout, const QString &text, const QFont &font) {
        layout.setText(text);
        layout.setFont(font);
        layout.setTextOption(wrap);
        double h = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(xs[2] - xs[1] - 8);
            line.setPosition(QPointF(0, h));
            h += line.height();
        }
        layout.endLayout();
        return h;
    };
    // Draws one row and returns the y below it. After a page break that y belongs to the new page,
    // so callers must carry on from the returned value. The font given here serves only the
    // description; the other cells use the painter's current font, which the caller sets
    // beforehand.
    const auto row = [&](double y, const QStringList &texts, const QFont &font, const QFontMetricsF &m,
                         const QColor &fill, bool pageBreak) {
        QTextLayout description;
        // With a line height of 14, a description of two lines gives 28 + 6 = 34. The metrics'
        // height is the least a row gets, even when the description is empty.
        const double h = std::max(m.height(), wrapped(description, texts[1], font)) + 6;
        // The test comes before anything is drawn, so a row is never split. With bottom at 800, a
        // row 34 tall at y 780 would end at 814 and moves to the next page.
        if (pageBreak && y + h > bottom) {
            writer.newPage();
            y = format.margins.top;
        }
        p.fillRect(QRectF(left, y, width, h), fill);
        for (int c : {0, 2, 3, 4})
            p.drawText(cellRect(c, y, h - 6), aligns[c] | Qt::AlignTop, texts[c]);
        description.draw(&p, cellRect(1, y, h - 6).topLeft());
        return y + h;
    };

    double y = format.margins.top;
    // The 16 is the band's padding, 8 above the title and 8 below the address, as in the engine's
    // box.
    const double bandH = titleMetrics.height() + regularMetrics.height() + 16;
    QPainterPath band;
    band.addRoundedRect(QRectF(left, y, width, bandH), 6, 6);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(band, kBand);
    p.strokePath(band, QPen(kFrame, 1));
    p.setFont(titleFont);
    p.drawText(QRectF(left, y + 8, width, bandH), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("GREEN MART"));
    p.setFont(regularFont);
    p.drawText(QRectF(left, y + 8 + titleMetrics.height(), width, bandH), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Main Road, Pune 411001"));
    y += bandH + 6;
    const QStringList head{QStringLiteral("Sl.No."), QStringLiteral("Description"), QStringLiteral("Qty"),
                           QStringLiteral("Rate"), QStringLiteral("Amount")};
    p.setFont(boldFont);
    // The header's top edge is kept because the next statement moves y below the header, and the
    // upper rule is drawn only after the header's fill, which would cover it.
    const double top = y;
    y = row(y, head, boldLayout, boldMetrics, kHeader, false);
    p.fillRect(QRectF(left, top, width, 2), kFrame);
    p.fillRect(QRectF(left, y - 1, width, 2), kFrame);
    p.setFont(regularFont);
    for (int i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        y = row(y, {l.no, l.description, l.qty, l.rate, l.amount}, regularLayout, regularMetrics,
                i % 2 ? kAlt : QColor(Qt::white), true);
        // This rule fills the last unit of the row, from y - 1 to y. The next row's fill starts at
        // y and leaves it visible. After a page break y is already on the new page, and so is the
        // rule.
        p.fillRect(QRectF(left, y - 1, width, 1), kFrame);
    }
    const double totalH = boldMetrics.height();
    y += 6;
    if (y + totalH > bottom) {
        writer.newPage();
        y = format.margins.top;
    }
    p.setFont(boldFont);
    // Both texts share one rectangle and are pushed to opposite sides, which matches the engine's
    // spaceBetween row.
    p.drawText(QRectF(left, y, width, totalH), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Total"));
    p.drawText(QRectF(left, y, width, totalH), Qt::AlignRight | Qt::AlignTop, QStringLiteral("2,50,000.00"));
    // Ending the painter makes the writer finish the PDF, so the bytes may be read from the buffer
    // only after this.
    p.end();
    return buffer.data();
}

PageFormat a4() { return PageFormat::a4().withMargins(Edges::symmetric(32, 12)); }
PageFormat receipt() { return PageFormat::roll(80, 600).withMargins(Edges::symmetric(4, 6)); }

void BM_EngineA4(benchmark::State &state)
{
    // The rows are made before the loop and stay out of the measured time.
    const auto lines = makeLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(engineDocument(lines, a4(), 12, true));
}
void BM_RawA4(benchmark::State &state)
{
    const auto lines = makeLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDocument(lines, a4(), 12));
}
// Ten rows at size 7, with flow off. The raw counterpart below must keep the same row count,
// format and size for the two times to be comparable.
void BM_EngineReceipt80(benchmark::State &state)
{
    const auto lines = makeLines(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(engineDocument(lines, receipt(), 7, false));
}
void BM_RawReceipt80(benchmark::State &state)
{
    const auto lines = makeLines(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawDocument(lines, receipt(), 7));
}

} // namespace

// Each Arg reaches the benchmark as state.range(0), here the number of invoice rows.
BENCHMARK(BM_EngineA4)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawA4)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineReceipt80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReceipt80)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must be set before the application object is made, since its constructor loads the platform
    // plugin. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
